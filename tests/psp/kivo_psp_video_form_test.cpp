// The PSP window on fake volumes: temporary folders that stand for mounted
// removable disks, each with the identity the test gives it.
#include "psp/kivo_psp_video_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/output/thumbnail.h"
#include "engine/output/working_file.h"
#include "media.h"
#include "platform/qt_ui_dispatcher.h"
#include "psp/psp_dialogs.h"
#include "psp/psp_files.h"
#include "psp/removable_volumes.h"
#include "psp/skin_directory_edit.h"
#include "psp/skin_drive_combo_box.h"
#include "temp_tree.h"

namespace {

// Identities the fake volumes carry: a volume with kPspIdentity is the one the form chooses as the
// device, while one with kStickIdentity is listed in the drive box but not chosen.
constexpr char kPspIdentity[] = "SONY    PSP             ";
constexpr char kStickIdentity[] = "Generic Flash Disk      ";

// Returns whatever the test last put in volumes, on every call: a test changes the list and then
// calls DeviceChanged to play a device arriving or leaving.
class FakeVolumes : public VolumeSource {
public:
    std::vector<RemovableVolume> RemovableVolumes() override { return volumes; }
    std::vector<RemovableVolume> volumes;
};

// Records the caption and text of every message and question instead of showing them; each
// question is answered with answer_ok.
class RecordingDialogs : public PspDialogs {
public:
    void ShowMessage(const char* caption, const char* text) override { shown.push_back({caption, text}); }
    bool AskOkCancel(const char* caption, const char* text) override
    {
        asked.push_back({caption, text});
        return answer_ok;
    }
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<std::pair<std::string, std::string>> asked;
    bool answer_ok = true;
};

// A solid-colour JPEG picture as the ".thm" files are.
void WriteJpeg(const std::string& path, int width, int height, uint8_t b, uint8_t g, uint8_t r)
{
    // The bytes go in blue, green, red order, so (255, 0, 0) gives a blue picture. A failed save
    // stops only this helper, so the calling test goes on and fails on what it checks later.
    Bitmap24 picture;
    picture.width = width;
    picture.height = height;
    picture.bgr.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < picture.bgr.size(); i += 3) {
        picture.bgr[i] = b;
        picture.bgr[i + 1] = g;
        picture.bgr[i + 2] = r;
    }
    ASSERT_TRUE(SaveJpeg(picture, path.c_str(), 90));
}

// The rows' names as ShownVideoName gives them from each row's text, which holds more than the
// name (device rows also carry their folder, as in "100MNV01/M4V00007.MP4").
std::vector<std::string> RowNames(const QListWidget* list)
{
    std::vector<std::string> names;
    for (int row = 0; row < list->count(); ++row) names.push_back(ShownVideoName(list->item(row)->text().toStdString()));
    return names;
}

// Clears the selection, then selects every row whose shown name is in the list; names that match
// no row are passed over.
void Select(QListWidget* list, std::initializer_list<const char*> names)
{
    list->clearSelection();
    for (const char* name : names)
        for (int row = 0; row < list->count(); ++row)
            if (ShownVideoName(list->item(row)->text().toStdString()) == name) list->item(row)->setSelected(true);
}

// Sorted names in a folder. A missing folder gives an empty list instead of throwing, so tests can
// check that nothing was written to a device folder that was never created.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A picture's colour at a point, as (r, g, b) rounded to the nearest 16.
std::tuple<int, int, int> Colour(const QImage& image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    auto round = [](int v) { return (v + 8) / 16 * 16; };
    return {round(qRed(pixel)), round(qGreen(pixel)), round(qBlue(pixel))};
}

class PspFormTest : public ::testing::Test {
public:
    // Each test starts with an empty "Videos" folder and one PSP volume mounted at "media/PSP
    // DRIVE", which has no MP_ROOT folder yet.
    void SetUp() override
    {
        folder = tree.Folder("Videos");
        psp = tree.Folder("media/PSP DRIVE");
        volumes.volumes = {{psp, kPspIdentity}};
    }

    // Each call builds a new window with the test's fakes. Watching the mount table is off, so
    // only a test's own DeviceChanged calls bring device changes. The copy routine is passed in as
    // the test set it before this call.
    std::unique_ptr<TPSPVideoForm> Open()
    {
        PspFormServices services;
        services.volumes = &volumes;
        services.dialogs = &dialogs;
        services.watch_mount_table = false;
        services.copy = copy;
        return std::make_unique<TPSPVideoForm>(nullptr, folder.c_str(), services);
    }

    // The device folder the tests find copies to the PSP in.
    std::string DeviceFolder() const { return psp + "/MP_ROOT/100MNV01"; }

    TempTree tree;
    std::string folder;
    std::string psp;
    FakeVolumes volumes;
    RecordingDialogs dialogs;
    // The copy routine handed to the form; tests set it before Open to watch or steer each copy.
    decltype(PspFormServices::copy) copy;
};

TEST_F(PspFormTest, WindowCaptionsAndStartingState)
{
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "PSP Video Transfer");
    EXPECT_EQ(form->size(), QSize(530, 456));
    EXPECT_EQ(form->Ready, 1);
    EXPECT_EQ(form->CopyToBtn->text(), "->");
    EXPECT_EQ(form->CopyToBtn->toolTip(), "Copy to PSP");
    EXPECT_EQ(form->CopyFromBtn->toolTip(), "Copy From PSP");
    EXPECT_EQ(form->GenThumCheckBox->text(), "Automatically generate thumbnail of PSP video on PSP Player.");
    EXPECT_TRUE(form->GenThumCheckBox->isChecked());
    EXPECT_TRUE(form->TextStatusStdLabel->isHidden());
    EXPECT_TRUE(form->CopyGauge->isHidden());
    EXPECT_TRUE(form->CancelBtn->isHidden());
    // The folder edit starts on the folder the window was opened with.
    EXPECT_EQ(form->OutputDirectoryEdit->Text().toStdString(), folder);
    // The drive box: "(no device)" and the volume, the PSP chosen.
    ASSERT_EQ(form->DriveComboBox->count(), 2);
    EXPECT_EQ(form->DriveComboBox->itemText(0), "(no device)");
    EXPECT_EQ(form->DriveComboBox->MountPoint(), psp);
    // Every widget must be reachable by its object name.
    for (const char* name : {"OutputDirectoryEdit", "PSPVideoListBox", "OnPSPListBox", "CopyToBtn", "CopyFromBtn",
                             "PSPVideoRefreshBtn", "bsSkinButton3", "OnPSPRefreshBtn", "bsSkinButton5",
                             "GenThumCheckBox", "TextStatusStdLabel", "CopyGauge", "CancelBtn", "bsSkinButton1",
                             "DriveComboBox"})
        EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(PspFormTest, FolderListShowsThumbnailsAndLengths)
{
    // Five files: a has its own .thm picture, e has a .thm that is not a picture, c is sound only,
    // d is not a video, and b has the ".psp" extension.
    tree.CopyOf(MediaPath("mpeg4_aac.mp4"), "Videos/a.mp4");  // 2 s, its own .thm in blue
    WriteJpeg(tree.Path("Videos/a.thm"), 32, 24, 255, 0, 0);
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/e.MP4");  // 1 s, red; its .thm is no picture
    tree.File("Videos/e.thm", "not a JPEG");
    tree.CopyOf(MediaPath("mono_22050.wav"), "Videos/c.mp4");  // 1 s of sound, no picture
    tree.File("Videos/d.mp4", "not a video");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.psp");

    auto form = Open();
    QListWidget* list = form->PSPVideoListBox;
    // Not-a-video files are still listed, and the lengths and thumbnails line up with the rows one
    // for one.
    ASSERT_EQ(list->count(), 5);
    ASSERT_EQ(form->FolderDurations.Count, 5);
    ASSERT_EQ(form->PSPImageList.size(), 5u);
    EXPECT_EQ(RowNames(list).back(), "b.psp");  // ".psp" after every ".mp4"

    std::map<std::string, int> row_of;
    // The rows come in the file system's order, so a map from name to row keeps the checks from
    // depending on it.
    for (int row = 0; row < list->count(); ++row) row_of[RowNames(list)[static_cast<size_t>(row)]] = row;
    auto length = [&](const char* name) { return form->FolderDurations.Items[row_of.at(name)]; };
    auto image = [&](const char* name) { return form->PSPImageList[static_cast<size_t>(row_of.at(name))]; };
    EXPECT_EQ(length("a.mp4"), 2u);  // the ".thm" picture keeps the decoded length
    EXPECT_EQ(length("e.MP4"), 1u);
    EXPECT_EQ(length("b.psp"), 1u);
    EXPECT_EQ(length("c.mp4"), 0u);  // no picture: black and "N/A", though its length is known
    EXPECT_EQ(length("d.mp4"), 0u);
    // Every thumbnail is 64 x 36, whether it comes from a 32 x 24 .thm or a 640 x 360 video.
    for (const QImage& picture : form->PSPImageList) EXPECT_EQ(picture.size(), QSize(64, 36));
    // a.mp4 shows its .thm colour (blue) instead of a picture from the video, while e.mp4, whose
    // .thm cannot be read, shows the video's red.
    EXPECT_EQ(Colour(image("a.mp4"), 32, 18), std::make_tuple(0, 0, 256));
    EXPECT_EQ(Colour(image("e.MP4"), 32, 18), std::make_tuple(256, 0, 0));
    EXPECT_EQ(Colour(image("c.mp4"), 32, 18), std::make_tuple(0, 0, 0));
    EXPECT_EQ(Colour(image("d.mp4"), 32, 18), std::make_tuple(0, 0, 0));
    // The accessible text gives the name and the length as hours, minutes and seconds, or "N/A"
    // when there is no picture.
    EXPECT_EQ(list->item(row_of.at("a.mp4"))->data(Qt::AccessibleTextRole).toString(), "a.mp4, Length: 00:00:02");
    EXPECT_EQ(list->item(row_of.at("c.mp4"))->data(Qt::AccessibleTextRole).toString(), "c.mp4, Length: N/A");

    // The row is drawn with its picture at the row's corner + 2.
    form->show();
    const QRect rect = list->visualItemRect(list->item(row_of.at("a.mp4")));
    const QImage drawn = list->viewport()->grab().toImage();
    // A point 10 pixels inside the row's corner falls inside the 64 x 36 picture drawn 2 pixels in
    // from the corner.
    EXPECT_EQ(Colour(drawn, rect.left() + 10, rect.top() + 10), std::make_tuple(0, 0, 256));
}

// A conversion writing into the folder (or onto the device) keeps its film
// under a hidden working name until it is whole: the lists show the user's
// films only, also when refreshed.
TEST_F(PspFormTest, ListsLeaveOutFilmsBeingWritten)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/done.mp4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00001.MP4");
    // The first 4096 bytes of a real film, so each working file begins the way a video does.
    std::ifstream film(MediaPath("mpeg4_aac.mp4"), std::ios::binary);
    std::string part(4096, '\0');
    film.read(part.data(), static_cast<std::streamsize>(part.size()));
    // One working file in the folder, one on the device and one for a ".psp" name; each is created
    // under its working name, never its final one.
    for (const std::string& final_name :
         {tree.Path("Videos/running.mp4"), DeviceFolder() + "/M4V00002.MP4", tree.Path("Videos/b.psp")}) {
        std::string working;
        int error = 0;
        const int fd = CreateWorkingFile(final_name, &working, &error);
        ASSERT_GE(fd, 0) << error;
        ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        close(fd);
    }
    // A "._" companion file is left out as well.
    tree.File("Videos/._done.mp4", "another system's companion file");

    auto form = Open();
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"done.mp4"});
    EXPECT_EQ(RowNames(form->OnPSPListBox), std::vector<std::string>{"M4V00001.MP4"});
    EXPECT_EQ(form->FolderDurations.Count, 1);
    EXPECT_EQ(form->DeviceDurations.Count, 1);
    // Refreshing both lists must leave the working files out too.
    form->PSPVideoRefreshBtn->click();
    form->OnPSPRefreshBtn->click();
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"done.mp4"});
    EXPECT_EQ(RowNames(form->OnPSPListBox), std::vector<std::string>{"M4V00001.MP4"});
}

TEST_F(PspFormTest, DeviceListShowsBothFoldersAndFollowsTheDriveBox)
{
    // The video in 101MNV01 has the lower number, yet the 100MNV01 row comes first: rows are
    // ordered by folder first.
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/101MNV01/M4V00001.MP4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00007.MP4");
    const std::string stick = tree.Folder("media/stick");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/stick/MP_ROOT/100MNV01/M4V00003.MP4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/mine.mp4");
    // Index 0 of the drive box is "(no device)", 1 the PSP and 2 the stick.
    volumes.volumes = {{psp, kPspIdentity}, {stick, kStickIdentity}};

    auto form = Open();
    ASSERT_EQ(form->OnPSPListBox->count(), 2);
    EXPECT_NE(form->OnPSPListBox->item(0)->text().toStdString().find("100MNV01/M4V00007.MP4"), std::string::npos);
    EXPECT_NE(form->OnPSPListBox->item(1)->text().toStdString().find("101MNV01/M4V00001.MP4"), std::string::npos);
    EXPECT_EQ(form->DeviceDurations.Count, 2);

    // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
    form->DriveComboBox->setCurrentIndex(2);
    emit form->DriveComboBox->activated(2);
    EXPECT_EQ(RowNames(form->OnPSPListBox), std::vector<std::string>{"M4V00003.MP4"});
    // Changing the drive leaves the folder list as it was.
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"mine.mp4"});

    form->DriveComboBox->setCurrentIndex(0);
    emit form->DriveComboBox->activated(0);
    EXPECT_EQ(form->OnPSPListBox->count(), 0);
    EXPECT_EQ(form->DeviceDurations.Count, 0);
}

TEST_F(PspFormTest, CopiesToTheDeviceWithItsNamesAndThumbnails)
{
    const std::string a = tree.CopyOf(MediaPath("mpeg4_aac.mp4"), "Videos/a.mp4");
    WriteJpeg(tree.Path("Videos/a.thm"), 160, 120, 0, 255, 0);
    const std::string b = tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.mp4");
    auto form = Open();
    Select(form->PSPVideoListBox, {"a.mp4", "b.mp4"});
    // Rows are copied in list order (the file system's).
    const bool a_first = RowNames(form->PSPVideoListBox).front() == "a.mp4";
    const std::string a_name = a_first ? "M4V00001" : "M4V00002";
    const std::string b_name = a_first ? "M4V00002" : "M4V00001";
    form->CopyToBtnClick();

    EXPECT_TRUE(dialogs.shown.empty());
    // Device thumbnails get a lowercase ".thm" beside the uppercase ".MP4".
    EXPECT_EQ(FolderNames(DeviceFolder()),
              (std::vector<std::string>{"M4V00001.MP4", "M4V00001.thm", "M4V00002.MP4", "M4V00002.thm"}));
    EXPECT_TRUE(FileText(DeviceFolder() + "/" + a_name + ".MP4") == FileText(a));
    // a's existing .thm is copied byte for byte instead of a new one being made.
    EXPECT_TRUE(FileText(DeviceFolder() + "/" + a_name + ".thm") == FileText(tree.Path("Videos/a.thm")));
    EXPECT_TRUE(FileText(DeviceFolder() + "/" + b_name + ".MP4") == FileText(b));
    // b had no .thm, so one is made: a 160 x 120 JPEG of the video's first picture.
    QImageReader made(QString::fromStdString(DeviceFolder() + "/" + b_name + ".thm"));
    EXPECT_EQ(made.format(), "jpeg");
    EXPECT_EQ(made.size(), QSize(160, 120));
    EXPECT_EQ(Colour(made.read(), 80, 60), std::make_tuple(256, 0, 0));  // the red video's first picture
    // The sources are left as they were; both lists are listed again.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"a.mp4", "a.thm", "b.mp4"}));
    std::vector<std::string> device_rows = RowNames(form->OnPSPListBox);
    std::sort(device_rows.begin(), device_rows.end());
    EXPECT_EQ(device_rows, (std::vector<std::string>{"M4V00001.MP4", "M4V00002.MP4"}));
    EXPECT_EQ(form->PSPVideoListBox->count(), 2);
    // After the copy the progress widgets are hidden again and the buttons usable.
    EXPECT_TRUE(form->CopyGauge->isHidden());
    EXPECT_TRUE(form->CancelBtn->isHidden());
    EXPECT_FALSE(form->GenThumCheckBox->isHidden());
    EXPECT_TRUE(form->CopyToBtn->isEnabled());
}

TEST_F(PspFormTest, NameFillsTheFirstGapAndNoThumbnailWhenNotAsked)
{
    // M4V00002 is taken, so the new film takes the free M4V00001 below it.
    tree.File("media/PSP DRIVE/MP_ROOT/100MNV01/M4V00002.MP4", "present");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.mp4");
    auto form = Open();
    // With the box unchecked no .thm is written, not even a generated one.
    form->GenThumCheckBox->setChecked(false);
    Select(form->PSPVideoListBox, {"b.mp4"});
    form->CopyToBtnClick();
    EXPECT_EQ(FolderNames(DeviceFolder()), (std::vector<std::string>{"M4V00001.MP4", "M4V00002.MP4"}));
}

TEST_F(PspFormTest, NowhereToCopyShowsOneMessageAndWritesNothing)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.mp4");
    // Each case changes the fixture in its own way so that no device folder can be used.
    struct Case {
        const char* what;
        std::function<void(PspFormTest&)> arrange;
    };
    const Case cases[] = {
        {"MP_ROOT is a file", [](PspFormTest& t) { t.tree.File("media/PSP DRIVE/MP_ROOT", "file"); }},
        {"100MNV01 is a file", [](PspFormTest& t) { t.tree.File("media/PSP DRIVE/MP_ROOT/100MNV01", "file"); }},
        {"no device", [](PspFormTest& t) { t.volumes.volumes.clear(); }},
    };
    // Each case starts again from an empty PSP folder, its volume listed and no messages, then
    // applies its change and opens a fresh window.
    for (const Case& c : cases) {
        std::filesystem::remove_all(psp);
        tree.Folder("media/PSP DRIVE");
        volumes.volumes = {{psp, kPspIdentity}};
        dialogs.shown.clear();
        c.arrange(*this);
        auto form = Open();
        Select(form->PSPVideoListBox, {"a.mp4", "b.mp4"});
        form->CopyToBtnClick();
        // Two rows were selected, but only one message is shown for the whole command.
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.shown[0].first, "ERROR");
        EXPECT_EQ(dialogs.shown[0].second, "Can't move file to PSP!");
        EXPECT_FALSE(PathExists(DeviceFolder() + "/M4V00001.MP4")) << c.what;
        EXPECT_TRUE(form->CopyToBtn->isEnabled());
    }
    // "(no device)" never stands for a folder of the system disk.
    EXPECT_FALSE(PathExists("MP_ROOT"));
    EXPECT_FALSE(PathExists("/MP_ROOT"));
}

TEST_F(PspFormTest, DeviceThatLeftSinceTheBoxWasFilledGetsNothing)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    auto form = Open();
    // The drive box still shows the PSP; the copy has to look at the volumes again when it starts.
    volumes.volumes.clear();  // unplugged; the empty mount folder stays behind
    Select(form->PSPVideoListBox, {"a.mp4"});
    form->CopyToBtnClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].second, "Can't move file to PSP!");
    // Not even MP_ROOT is created in the folder the volume left behind.
    EXPECT_FALSE(PathExists(psp + "/MP_ROOT"));
}

TEST_F(PspFormTest, CancelDuringTheFirstOfThreeCopiesStopsThemAll)
{
    for (const char* name : {"Videos/a.mp4", "Videos/b.mp4", "Videos/c.mp4"})
        tree.CopyOf(MediaPath("red_640x360.mp4"), name);
    TPSPVideoForm* window = nullptr;
    // The window's worker runs the copy; ui.Post hands a task to the UI thread, where widgets may
    // be touched.
    QtUiDispatcher ui;  // the copy runs on the window's worker: no Qt event is made there
    std::atomic<int> calls{0};
    // Widget states as the UI thread saw them while the first copy ran.
    struct During {
        bool copy_enabled = true, close_enabled = true, delete_enabled = true, drive_enabled = true;
        bool cancel_shown = false, cancel_enabled = false, check_box_hidden = false;
        QString status;
    } during;
    std::atomic<bool> asked_to_cancel{false};
    // Copies for real, but on the first copy's first progress report posts a task to the UI thread
    // that takes a snapshot of the window and clicks Cancel, then waits up to 20 s for the cancel
    // flag. The exchange makes this happen only once.
    copy = [&](const std::string& source, const std::string& target, CopyTargetMode mode,
               const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress) {
        const int call = ++calls;
        // call is captured by value, so each report knows which copy it belongs to.
        return CopyFileWithProgress(source, target, mode, cancel, [&, call](uint64_t total, uint64_t copied) {
            progress(total, copied);
            if (call != 1 || asked_to_cancel.exchange(true)) return;
            // The window must take the click while this copy runs.
            ui.Post([&] {
                during = {window->CopyToBtn->isEnabled(), window->bsSkinButton1->isEnabled(),
                          window->bsSkinButton3->isEnabled(), window->DriveComboBox->isEnabled(),
                          !window->CancelBtn->isHidden(), window->CancelBtn->isEnabled(),
                          window->GenThumCheckBox->isHidden(), window->TextStatusStdLabel->text()};
                window->CancelBtn->click();
            });
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!cancel.load() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    };
    auto form = Open();
    window = form.get();
    Select(form->PSPVideoListBox, {"a.mp4", "b.mp4", "c.mp4"});
    form->CopyToBtnClick();

    // The cancel request stays set, so the two later rows still go through the copy routine (three
    // calls in all) but end as cancelled without writing anything.
    EXPECT_EQ(form->CancelRequested.load(), 1);
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(FolderNames(DeviceFolder()), std::vector<std::string>{});  // no copy, no partial file, no thumbnail
    EXPECT_FALSE(during.copy_enabled);
    EXPECT_FALSE(during.close_enabled);
    EXPECT_FALSE(during.delete_enabled);
    EXPECT_FALSE(during.drive_enabled);
    EXPECT_TRUE(during.cancel_shown);
    EXPECT_TRUE(during.cancel_enabled);
    EXPECT_TRUE(during.check_box_hidden);
    // During the copy the status label names the first row being copied.
    EXPECT_EQ(during.status, QString::fromStdString("Copy " + RowNames(form->PSPVideoListBox).front()));
    // Once the command ends, the window is back in its idle state: progress hidden, buttons
    // enabled, both lists listed again.
    EXPECT_TRUE(form->CancelBtn->isHidden());
    EXPECT_TRUE(form->CopyGauge->isHidden());
    EXPECT_TRUE(form->TextStatusStdLabel->isHidden());
    EXPECT_FALSE(form->GenThumCheckBox->isHidden());
    EXPECT_TRUE(form->CopyToBtn->isEnabled());
    EXPECT_TRUE(form->bsSkinButton1->isEnabled());
    EXPECT_EQ(form->PSPVideoListBox->count(), 3);
    EXPECT_EQ(form->OnPSPListBox->count(), 0);
}

TEST_F(PspFormTest, DeviceChangeDuringACopyWaitsForItsEnd)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    const std::string other = tree.Folder("media/another PSP");
    TPSPVideoForm* window = nullptr;
    QtUiDispatcher ui;  // the copy runs on the window's worker: no Qt event is made there
    std::string drive_during;
    int device_rows_during = -1;
    std::atomic<bool> changed{false};
    // Before copying, this routine posts a device change to the UI thread and waits up to 20 s
    // until the window has taken it.
    copy = [&](const std::string& source, const std::string& target, CopyTargetMode mode,
               const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress) {
        ui.Post([&] {
            // The PSP leaves and another arrives while the copy runs.
            volumes.volumes = {{other, kPspIdentity}};
            // The change arrives while the copy command is still running.
            window->DeviceChanged();
            drive_during = window->DriveComboBox->MountPoint();
            device_rows_during = window->OnPSPListBox->count();
            changed = true;
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!changed && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return CopyFileWithProgress(source, target, mode, cancel, progress);
    };
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00001.MP4");
    auto form = Open();
    window = form.get();
    Select(form->PSPVideoListBox, {"a.mp4"});
    form->CopyToBtnClick();

    // changed must be set, or the copy went on without the change having been tried.
    ASSERT_TRUE(changed);
    EXPECT_EQ(drive_during, psp);  // nothing moved under the running command
    EXPECT_EQ(device_rows_during, 1);
    // M4V00001 exists on the first PSP, so the copy lands as M4V00002 there, not on the other
    // device.
    EXPECT_TRUE(PathExists(DeviceFolder() + "/M4V00002.MP4"));
    // Afterwards the change is taken: the other PSP is chosen and listed.
    EXPECT_EQ(form->DriveComboBox->MountPoint(), other);
    // The other PSP's folder is empty, so its list is empty.
    EXPECT_EQ(form->OnPSPListBox->count(), 0);
}

TEST_F(PspFormTest, AFailedVideoCopyMakesNoThumbnail)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    WriteJpeg(tree.Path("Videos/a.thm"), 16, 16, 0, 0, 255);
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.mp4");
    // Every copy fails, without touching the target.
    copy = [](const std::string&, const std::string&, CopyTargetMode, const std::atomic<uint8_t>&,
              const CopyProgressRoutine&) { return CopyResult::kFailed; };
    auto form = Open();
    Select(form->PSPVideoListBox, {"a.mp4", "b.mp4"});
    form->CopyToBtnClick();
    // a.thm is not copied and b gets no generated thumbnail, since neither video was copied.
    EXPECT_EQ(FolderNames(DeviceFolder()), std::vector<std::string>{});
}

TEST_F(PspFormTest, AllNamesTakenSkipsTheRowWithAMessage)
{
    const std::string device = tree.Folder("media/PSP DRIVE/MP_ROOT/100MNV01");
    // Dangling links take the names as well as files do, and are not listed.
    for (int n = 1; n <= kPspMaxNameNumber; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/M4V%05d.MP4", n);
        ASSERT_EQ(symlink("nowhere", (device + name).c_str()), 0);
    }
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    auto form = Open();
    Select(form->PSPVideoListBox, {"a.mp4"});
    form->CopyToBtnClick();
    // One message, and the row is skipped without a copy.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].first, "ERROR");
    EXPECT_EQ(dialogs.shown[0].second, "No free video name is left on PSP!");
    // Nothing was added beside the links.
    EXPECT_EQ(FolderNames(device).size(), static_cast<size_t>(kPspMaxNameNumber));
    // The cancel button is hidden again after the skipped row.
    EXPECT_TRUE(form->CancelBtn->isHidden());
}

TEST_F(PspFormTest, CopyFromTheDeviceKeepsNamesAndThumbnails)
{
    const std::string video = tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00004.MP4");
    // The device's thumbnail has an uppercase ".THM"; in the folder it becomes ".thm".
    WriteJpeg(tree.Path("media/PSP DRIVE/MP_ROOT/100MNV01/M4V00004.THM"), 160, 120, 0, 0, 255);
    tree.CopyOf(MediaPath("mpeg4_aac.mp4"), "media/PSP DRIVE/MP_ROOT/101MNV01/M4V00001.MP4");
    // A file of the same name in the folder is replaced by the device's video.
    tree.File("Videos/M4V00001.MP4", "an older file of that name");
    auto form = Open();
    Select(form->OnPSPListBox, {"M4V00004.MP4", "M4V00001.MP4"});
    form->CopyFromBtnClick();

    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"M4V00001.MP4", "M4V00004.MP4", "M4V00004.thm"}));
    EXPECT_TRUE(FileText(folder + "/M4V00004.MP4") == FileText(video));
    EXPECT_TRUE(FileText(folder + "/M4V00004.thm") == FileText(tree.Path("media/PSP DRIVE/MP_ROOT/100MNV01/M4V00004.THM")));
    EXPECT_TRUE(FileText(folder + "/M4V00001.MP4") == FileText(MediaPath("mpeg4_aac.mp4")));  // replaced
    // Both lists are listed again after the copy.
    EXPECT_EQ(form->PSPVideoListBox->count(), 2);
    EXPECT_EQ(form->OnPSPListBox->count(), 2);
}

TEST_F(PspFormTest, DeleteAsksOnceAndDeletesReadOnlyFiles)
{
    const std::string a = tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/a.mp4");
    const std::string b = tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/b.mp4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/c.mp4");
    WriteJpeg(tree.Path("Videos/a.thm"), 16, 16, 0, 0, 255);
    // b is read-only, yet deleting it must still work.
    chmod(b.c_str(), 0444);
    auto form = Open();

    // The answer to the question is Cancel, so nothing is deleted.
    dialogs.answer_ok = false;
    Select(form->PSPVideoListBox, {"a.mp4", "b.mp4"});
    form->bsSkinButton3Click();
    // Two rows selected, one question.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].first, "Query");
    EXPECT_EQ(dialogs.asked[0].second, "Do you realy want to delete video file?");
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"a.mp4", "a.thm", "b.mp4", "c.mp4"}));

    dialogs.answer_ok = true;
    Select(form->PSPVideoListBox, {"a.mp4", "b.mp4"});
    form->bsSkinButton3Click();
    EXPECT_EQ(dialogs.asked.size(), 2u);
    // The video goes but its .thm stays, and the list shows only what is left.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"a.thm", "c.mp4"}));  // the thumbnail stays
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"c.mp4"});

    // No row selected: nothing asked.
    form->PSPVideoListBox->clearSelection();
    form->bsSkinButton3Click();
    EXPECT_EQ(dialogs.asked.size(), 2u);
}

TEST_F(PspFormTest, DeleteOnTheDevice)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00001.MP4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/101MNV01/M4V00002.MP4");
    auto form = Open();
    Select(form->OnPSPListBox, {"M4V00002.MP4"});
    // Deleting a video from 101MNV01 asks once, as on the folder side, and relists the device.
    form->bsSkinButton5Click();
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(RowNames(form->OnPSPListBox), std::vector<std::string>{"M4V00001.MP4"});
}

TEST_F(PspFormTest, DeviceArrivingAndLeavingIsFoundAgain)
{
    // No volumes at the start, so the box shows "(no device)".
    volumes.volumes.clear();
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00001.MP4");
    auto form = Open();
    EXPECT_EQ(form->DriveComboBox->currentText(), "(no device)");
    EXPECT_EQ(form->OnPSPListBox->count(), 0);

    const std::string stick = tree.Folder("media/a-stick");
    // The stick comes first, yet the PSP is chosen by its identity.
    volumes.volumes = {{stick, kStickIdentity}, {psp, kPspIdentity}};
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/new.mp4");
    form->DeviceChanged();
    EXPECT_EQ(form->DriveComboBox->count(), 3);
    EXPECT_EQ(form->DriveComboBox->MountPoint(), psp);
    EXPECT_EQ(RowNames(form->OnPSPListBox), std::vector<std::string>{"M4V00001.MP4"});
    // A device change lists the folder again too, so new.mp4 appears.
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"new.mp4"});

    volumes.volumes = {{stick, kStickIdentity}};
    // With the PSP gone the box returns to "(no device)" and keeps the stick as its third entry.
    form->DeviceChanged();
    EXPECT_EQ(form->DriveComboBox->currentText(), "(no device)");
    EXPECT_EQ(form->DriveComboBox->count(), 2);
    EXPECT_EQ(form->OnPSPListBox->count(), 0);
}

TEST_F(PspFormTest, AMountChangeThatBringsNoRemovableVolumeListsNothingAgain)
{
    const std::string stick = tree.Folder("media/a-stick");
    volumes.volumes = {{psp, kPspIdentity}, {stick, kStickIdentity}};
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00001.MP4");
    auto form = Open();
    ASSERT_EQ(form->OnPSPListBox->count(), 1);
    // The row's pointer, to show later that the list was not rebuilt.
    const QListWidgetItem* device_row = form->OnPSPListBox->item(0);

    // Something is mounted elsewhere on the machine (or the same disk once
    // more): the removable volumes are the same ones, so nothing is listed
    // or decoded again, and the user's choice of drive stays.
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Videos/new.mp4");
    tree.CopyOf(MediaPath("red_640x360.mp4"), "media/PSP DRIVE/MP_ROOT/100MNV01/M4V00002.MP4");
    // The volumes are the same as before, so neither list is rebuilt: new.mp4 and M4V00002 stay
    // unlisted.
    form->DeviceChanged();
    EXPECT_EQ(form->PSPVideoListBox->count(), 0);
    ASSERT_EQ(form->OnPSPListBox->count(), 1);
    // The same item object means the list was not rebuilt.
    EXPECT_EQ(form->OnPSPListBox->item(0), device_row);
    // The user picks the stick; the same volumes again must not undo that choice.
    form->DriveComboBox->SelectMountPoint(stick);
    form->PSPDriveComboBoxChange();
    form->DeviceChanged();
    EXPECT_EQ(form->DriveComboBox->MountPoint(), stick);
    EXPECT_EQ(form->OnPSPListBox->count(), 0);

    // A volume that arrives is a device change: the PSP is found and both
    // sides are listed again.
    volumes.volumes.push_back({tree.Folder("media/b-stick"), kStickIdentity});
    form->DeviceChanged();
    EXPECT_EQ(form->DriveComboBox->MountPoint(), psp);
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"new.mp4"});
    std::vector<std::string> device_rows = RowNames(form->OnPSPListBox);
    std::sort(device_rows.begin(), device_rows.end());  // the file system's order
    EXPECT_EQ(device_rows, (std::vector<std::string>{"M4V00001.MP4", "M4V00002.MP4"}));
}

TEST_F(PspFormTest, ChoosingAnotherFolderListsIt)
{
    tree.CopyOf(MediaPath("red_640x360.mp4"), "Other/x.mp4");
    auto form = Open();
    EXPECT_EQ(form->PSPVideoListBox->count(), 0);
    // The folder dialog is replaced by a function that returns the "Other" folder.
    form->OutputDirectoryEdit->ChooseFolder = [&](const QString&) { return QString::fromStdString(tree.Path("Other")); };
    form->OutputDirectoryEdit->Button()->click();
    EXPECT_EQ(RowNames(form->PSPVideoListBox), std::vector<std::string>{"x.mp4"});
    // A cancelled folder dialog changes nothing.
    form->OutputDirectoryEdit->ChooseFolder = [](const QString&) { return QString(); };
    form->OutputDirectoryEdit->Button()->click();
    EXPECT_EQ(form->PSPVideoListBox->count(), 1);
}

}  // namespace
