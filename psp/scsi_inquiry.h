// Asking a disk who it is: the six-byte SCSI INQUIRY sent through the Linux
// SCSI generic ioctl (SG_IO) on the whole-disk node, and the test that tells a
// PSP from other drives. Blocking system calls; any thread.
#pragma once

#include <cstdint>
#include <string>

// One pass-through command.
struct ScsiRequest {
    unsigned timeout_seconds = 0;
    int direction = 0;  // 0: data comes from the device; anything else: data goes to it
    unsigned char* data = nullptr;
    unsigned data_length = 0;
    unsigned char* sense = nullptr;
    unsigned sense_length = 0;  // at most 18 are used
    unsigned command_length = 0;
    unsigned char command[16] = {};
};

// Identification: bytes 8 to 31 of the inquiry data (vendor 8, product 16).
inline constexpr int kIdentificationLength = 24;

// Runs the request on an open device. True when the command went through;
// the data arrives in the request's buffer and the sense data is copied back
// into its sense buffer.
bool ScsiPassThrough(int fd, ScsiRequest& request);

// The 24-character identification of the disk at device_path ("/dev/sdb").
// False (identification untouched) when the device cannot be opened. A
// refused command or one answered with sense data gives the identification
// of "Unknown CD-ROM Driver", which never matches a PSP.
bool ScsiInquiry(const char* device_path, std::string* identification);

// Vendor "SONY" and product beginning "PSP", both without regard to case.
bool IsPspIdentification(const std::string& identification);

// The identification made of sysfs's vendor and model texts, each blank-padded
// (or cut) to its field of 8 and 16 characters.
std::string IdentificationFromVendorModel(const std::string& vendor, const std::string& model);
