/*
 * Turns a disk's answer to the six-byte INQUIRY into one 24-character identification, with the
 * vendor at offset 0 and the product at offset 8. It builds the same layout from sysfs vendor and
 * model texts, and it tests an identification for a PSP. ScsiInquiry fills a ScsiRequest, and
 * ScsiPassThrough maps that request onto an sg_io_hdr_t for the SG_IO ioctl.
 */
#include "psp/scsi_inquiry.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr unsigned kInquiryTimeoutSeconds = 7200;
constexpr unsigned kInquiryDataLength = 256;
constexpr unsigned kSenseLength = 18;

// True when text holds expected at offset, comparing each character after upper-casing it.
// Expected must already be upper case. A text shorter than offset plus the length of expected
// fails, so a cut-short identification never matches.
bool EqualNoCase(const std::string& text, size_t offset, const char* expected)
{
    const size_t n = std::strlen(expected);
    if (text.size() < offset + n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[offset + i])) != expected[i]) return false;
    return true;
}

// Drops trailing newlines and carriage returns, as sysfs texts end in one. Then it pads with
// blanks or cuts to width: vendor "SONY\n" at width 8 gives "SONY" followed by four blanks.
std::string Field(const std::string& text, size_t width)
{
    std::string field = text;
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
    field.resize(width, ' ');
    return field;
}

}  // namespace

bool ScsiPassThrough(int fd, ScsiRequest& request)
{
    unsigned char sense[kSenseLength] = {};
    // Never more than the 18-byte local buffer; without a caller buffer the driver is still
    // offered all 18 bytes.
    const unsigned sense_length = request.sense ? std::min(request.sense_length, kSenseLength) : kSenseLength;
    if (request.sense) std::memcpy(sense, request.sense, sense_length);

    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(std::min(request.command_length, 16u));
    header.cmdp = request.command;
    header.mx_sb_len = static_cast<unsigned char>(sense_length);
    header.sbp = sense;
    header.timeout = request.timeout_seconds * 1000;  // milliseconds
    if (request.data && request.data_length > 0) {
        header.dxfer_direction = request.direction == 0 ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        header.dxferp = request.data;
        header.dxfer_len = request.data_length;
    } else {
        header.dxfer_direction = SG_DXFER_NONE;
    }
    // Only a failing ioctl returns false; the command's own outcome shows in the sense data copied
    // back below.
    if (ioctl(fd, SG_IO, &header) < 0) return false;
    if (request.sense && request.sense_length > 0) std::memcpy(request.sense, sense, sense_length);
    return true;
}

bool ScsiInquiry(const char* device_path, std::string* identification)
{
    const int fd = open(device_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;

    unsigned char data[kInquiryDataLength] = {};
    unsigned char sense[kSenseLength] = {};
    ScsiRequest request;
    request.timeout_seconds = kInquiryTimeoutSeconds;
    request.direction = 0;
    request.data = data;
    request.data_length = kInquiryDataLength;
    request.sense = sense;
    request.sense_length = kSenseLength;
    request.command_length = 6;
    const unsigned char inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    std::memcpy(request.command, inquiry, sizeof inquiry);

    // A nonzero sense byte 2 counts as a failed answer. The substitute text, NUL included, goes in
    // from byte 8 so the identification is still read from the usual offset.
    if (!ScsiPassThrough(fd, request) || sense[2] != 0) {
        static const char kUnknown[] = "Unknown CD-ROM Driver";
        std::memcpy(data + 8, kUnknown, sizeof kUnknown);
    }
    // Bytes 8 to 31; a NUL inside (short answers) ends the text early, as the
    // identification is a C string.
    std::string text(reinterpret_cast<const char*>(data + 8), kIdentificationLength);
    text.resize(std::strlen(text.c_str()));
    *identification = text;
    close(fd);
    return true;
}

bool IsPspIdentification(const std::string& identification)
{
    return EqualNoCase(identification, 0, "SONY") && EqualNoCase(identification, 8, "PSP");
}

std::string IdentificationFromVendorModel(const std::string& vendor, const std::string& model)
{
    return Field(vendor, 8) + Field(model, 16);
}
