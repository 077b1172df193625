/*
 * Checks the main window's menus and the commands behind them through the test form. It covers
 * each entry's caption, status hint and image, the order of entries in the menus and the video
 * popup, and that entries copy their buttons' enabled state through every phase of a run. A shell
 * that only records its calls lets Help, Home, Support and Go to folder be judged by what they
 * would open. Each test that installs that shell removes it before the test ends. The About box,
 * Exit and the help page's contents are checked as well.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "engine/job/job.h"
#include "form_fixture.h"
#include "mainwindow/dialogs/about_form.h"
#include "mainwindow/widgets/video_image_list.h"
#include "platform/shell.h"

namespace {

// Equality lets EXPECT_EQ compare whole lists of recorded calls.
struct ShellCall {
    std::string kind, target;
    bool operator==(const ShellCall&) const = default;
};
// gtest prints a failing call as kind(target), e.g. "folder(/tmp/x)".
void PrintTo(const ShellCall& c, std::ostream* os) { *os << c.kind << "(" << c.target << ")"; }

// Records each request in the order made and opens nothing.
class RecordingShell : public Shell {
public:
    void OpenFolder(const std::string& folder) override { calls.push_back({"folder", folder}); }
    void OpenAddress(const std::string& address) override { calls.push_back({"address", address}); }
    void OpenDocument(const std::string& path) override { calls.push_back({"document", path}); }
    std::vector<ShellCall> calls;
};

// Looks an entry up by object name; the result is null when no action has that name.
QAction* Find(const TKIVOVideoForm& form, const char* name)
{
    return form.findChild<QAction*>(QLatin1String(name));
}

// Icons are compared by their 16x16 pixels against the image list's entry with that index.
bool SameImage(const QIcon& a, int image)
{
    return a.pixmap(16, 16).toImage() == VideoImageList::Icon(image).pixmap(16, 16).toImage();
}

// --- what each entry shows

struct EntryCase {
    const char* name;
    const char* caption;
    const char* hint;
    int image;  // -1: none
};
std::ostream& operator<<(std::ostream& os, const EntryCase& c) { return os << c.name; }

// The menu-bar entries come first, then the popup's; an empty hint means the status tip must be
// empty too.
const EntryCase kEntries[] = {
    {"Open1", "Add Video File ...", "", 66},
    {"Exit1", "Exit", "", -1},
    {"StartConverting1", "Start Encoding", "Start the video converting.", 68},
    {"PauseConverting1", "Pause", "Pause the converting", 73},
    {"StopConverting1", "Stop", "Stop the video converting", 70},
    {"PlayVideo1", "Play Video", "", 75},
    {"PauseVideo1", "Pause", "", 77},
    {"StopVideo1", "Stop", "", 76},
    {"Delete1", "Delete", "", 10},
    {"SelectAll1", "Select All", "", -1},
    {"UnselectAll1", "Unselect All", "", -1},
    {"Skin1", "Change Skin ...", "", -1},
    {"Chooseoutputfilename1", "Choose default output directory", "", -1},
    {"ViewCodecLogs1", "View Codec Logs ...", "", -1},
    {"PSPVideoTransfer1", "PSP Video Transfer", "", -1},
    {"Help2", "Help", "", -1},
    {"Support1", "Support", "", -1},
    {"Home1", "Home", "", -1},
    {"About1", "About", "", -1},
    {"AddVideoFiles1", "Add Video Files ...", "", 66},
    {"StartEncoding1", "Start Encoding", "Start the video converting.", 68},
    {"Pause1", "Pause", "Pause the converting", 73},
    {"Stop1", "Stop", "Stop the video converting", 70},
    {"Delete2", "Delete", "", 10},
    {"SelectAll2", "Select All", "", -1},
    {"UnselectAll2", "Unselect All", "", -1},
};

class MenuEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(MenuEntryTest, ShowsItsCaptionHintAndImage)
{
    TestVideoForm form;
    const EntryCase& c = GetParam();
    QAction* entry = Find(form, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QLatin1String(c.caption));
    EXPECT_EQ(entry->statusTip(), QLatin1String(c.hint));
    if (c.image >= 0)
        EXPECT_TRUE(SameImage(entry->icon(), c.image));
    else
        EXPECT_TRUE(entry->icon().isNull());
}

INSTANTIATE_TEST_SUITE_P(Entries, MenuEntryTest, ::testing::ValuesIn(kEntries));

QStringList Layout(const QMenu* menu)
{
    QStringList layout;
    // Separators are listed as "-" so that the menu layouts below can show where they fall.
    for (const QAction* a : menu->actions()) layout << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return layout;
}

TEST(MenuLayoutTest, MenusListTheirEntriesInOrder)
{
    TestVideoForm form;
    QStringList bar;
    for (const QAction* a : form.menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"File", "Action", "Option", "Tools", "Help"}));
    EXPECT_EQ(Layout(form.findChild<QMenu*>(QStringLiteral("File1"))), QStringList({"Add Video File ...", "Exit"}));
    EXPECT_EQ(Layout(form.findChild<QMenu*>(QStringLiteral("Action1"))),
              QStringList({"Start Encoding", "Pause", "Stop", "-", "Play Video", "Pause", "Stop", "-", "Delete", "-",
                           "Select All", "Unselect All"}));
    EXPECT_EQ(Layout(form.findChild<QMenu*>(QStringLiteral("Tools1"))),
              QStringList({"View Codec Logs ...", "-", "PSP Video Transfer"}));
    EXPECT_EQ(Layout(form.findChild<QMenu*>(QStringLiteral("Help1"))),
              QStringList({"Help", "-", "Support", "Home", "-", "About"}));
    EXPECT_EQ(Layout(form.VideoPopupMenu),
              QStringList({"Add Video Files ...", "-", "Choose Video Stream", "Choose Audio Stream", "-",
                           "Start Encoding", "Pause", "Stop", "-", "Delete", "-", "Select All", "Unselect All"}));
}

// --- enabled states: every entry that copies a button, in every phase

struct Mirror {
    const char* button;
    std::vector<const char*> entries;
};
// Each button is listed with the menu entries whose enabled state must always equal its own.
const Mirror kMirrors[] = {
    {"ConvertBtn", {"StartConverting1", "StartEncoding1"}},
    {"PauseConvertingBtn", {"PauseConverting1", "Pause1"}},
    {"ConvertStopBtn", {"StopConverting1", "Stop1"}},
    {"DeleteBtn", {"Delete1", "Delete2"}},
    {"PlayBtn", {"PlayVideo1"}},
    {"PauseBtn", {"PauseVideo1"}},
    {"StopBtn", {"StopVideo1"}},
};
// These entries must be enabled in every phase, whatever the buttons show.
const char* const kAlwaysEnabled[] = {"Open1", "Exit1", "SelectAll1", "UnselectAll1", "Skin1", "Chooseoutputfilename1",
                                      "ViewCodecLogs1", "PSPVideoTransfer1", "Help2", "About1",
                                      "AddVideoFiles1", "SelectAll2", "UnselectAll2"};

void ExpectMirrored(const TKIVOVideoForm& form, const char* phase)
{
    for (const Mirror& m : kMirrors) {
        const auto* button = form.findChild<QAbstractButton*>(QLatin1String(m.button));
        // ASSERT inside a void helper returns from the helper only; the test itself goes on.
        ASSERT_NE(button, nullptr) << m.button;
        for (const char* entry : m.entries)
            EXPECT_EQ(Find(form, entry)->isEnabled(), button->isEnabled()) << phase << ": " << entry;
    }
    for (const char* entry : kAlwaysEnabled) EXPECT_TRUE(Find(form, entry)->isEnabled()) << phase << ": " << entry;
}

// Each phase also flips the buttons that other units drive (Delete and the
// preview buttons) both ways.
void ExpectMirroredBothWays(TKIVOVideoForm& form, const char* phase)
{
    // Each toggled button is put back before the next one is flipped, so only one state differs at
    // a time.
    ExpectMirrored(form, phase);
    for (const char* name : {"DeleteBtn", "PlayBtn", "PauseBtn", "StopBtn"}) {
        auto* button = form.findChild<QAbstractButton*>(QLatin1String(name));
        const bool was = button->isEnabled();
        button->setEnabled(!was);
        ExpectMirrored(form, phase);
        button->setEnabled(was);
    }
    ExpectMirrored(form, phase);
}

TEST(MenuStateTest, EntriesMirrorTheirButtonsInEveryPhaseOfARun)
{
    TestVideoForm form;
    std::atomic<bool> release{false};
    ConversionSteps steps;
    // Opening the output does nothing, so the fake run never touches a file.
    steps.open_output = [](ConvertJob*) {};
    steps.transcode = [&](ConvertJob* job, ConversionControl* control) {
        // release is never set in this test, so a job only leaves this loop when a stop is
        // requested. It then sets result 30.
        while (!release.load() && !control->StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (control->StopRequested()) job->result_code = 30;
    };
    steps.pause_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    form.SetConversionSteps(steps);
    // Each phase is checked with the same helper so that every button and entry is compared again.
    ExpectMirroredBothWays(form, "empty list");

    form.dialog_files = {Media("mono_22050.wav"), Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    form.JobRow(0)->setSelected(true);
    ExpectMirroredBothWays(form, "no run");

    form.ConvertBtnClick();
    // Waits until the first job is converting before checking the running phase.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.JobOfRow(form.JobRow(0))->state == kJobConverting; }, 60000));
    ExpectMirroredBothWays(form, "running");
    form.PauseConvertingBtnClick();
    ExpectMirroredBothWays(form, "paused");
    form.ConvertStopBtnClick();
    ExpectMirroredBothWays(form, "paused and stopping");
    // Convert is pressed again while the run is still stopping, and the mirrors must still hold.
    form.ConvertBtnClick();
    ExpectMirroredBothWays(form, "stopping");
    // The run is over when the form no longer has a converter thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ConverterThread() == nullptr; }, 60000));
    ExpectMirroredBothWays(form, "after the run");
}

// --- help, home, support

TEST(HelpTest, HelpOpensTheHelpFileBesideTheProgram)
{
    TestVideoForm form;
    RecordingShell shell;
    form.SetShell(&shell);
    // The menu handler, the Help button and the menu entry must each make the same call, which
    // gives three equal records.
    form.Help2Click();
    ASSERT_TRUE(form.HelpBtn->isEnabled());
    form.HelpBtn->click();
    Find(form, "Help2")->trigger();
    // The help file lies beside the program binary, and its path is passed in the file system's
    // encoding.
    const std::string expected =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/kivovideoconverter.html"))
            .toStdString();
    EXPECT_EQ(shell.calls, std::vector<ShellCall>(3, {"document", expected}));
    // The shell is declared after the form, so it is destroyed first; it is detached here so the
    // form holds no pointer to it.
    form.SetShell(nullptr);
}

TEST(HelpTest, HomeAndSupportAreHiddenWithoutAnAddressAndOpenTheirAddressesWithOne)
{
    TestVideoForm form;
    RecordingShell shell;
    form.SetShell(&shell);
    // N6 shows exactly when Home is shown in the checks below.
    const QAction* n6 = Find(form, "N6");
    ASSERT_NE(n6, nullptr);

    // With both addresses empty, all three entries are hidden, and their handlers record nothing.
    form.SetHomeAndSupport(QString(), QString());
    EXPECT_FALSE(form.Home1->isVisible());
    EXPECT_FALSE(form.Support1->isVisible());
    EXPECT_FALSE(n6->isVisible());
    form.Home1Click();
    form.Support1Click();
    EXPECT_TRUE(shell.calls.empty());

    // A home address alone shows Home and N6 but keeps Support hidden.
    form.SetHomeAndSupport(QStringLiteral("https://kivo.example/converter"), QString());
    EXPECT_TRUE(form.Home1->isVisible());
    EXPECT_FALSE(form.Support1->isVisible());
    EXPECT_TRUE(n6->isVisible());

    form.SetHomeAndSupport(QStringLiteral("https://kivo.example/converter"), QStringLiteral("help@kivo.example"));
    EXPECT_TRUE(form.Support1->isVisible());
    form.Home1->trigger();
    form.Support1->trigger();
    // Support turns its address into a mailto link that carries a fixed subject.
    EXPECT_EQ(shell.calls, (std::vector<ShellCall>{
                               {"address", "https://kivo.example/converter"},
                               {"address", "mailto:help@kivo.example?subject=I need help for KIVO iPod Video Converter!"},
                           }));
    form.SetShell(nullptr);
}

TEST(HelpTest, TheHelpPageDescribesTheProgram)
{
    // The page is read from the source tree, not from beside the binary.
    QFile page(QStringLiteral(KIVO_SOURCE_DIR "/resources/kivovideoconverter.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const char* topic : {"<title>KIVO iPod Video Converter Help</title>", "Choose Audio Stream", "Go to folder",
                              "Output Profiles", "Change Skin", "Pause"})
        EXPECT_TRUE(html.contains(QLatin1String(topic))) << topic;
}

// --- go to folder

struct FolderCase {
    const char* label;
    const char* output;  // "@" is a scratch folder; nullptr: no row selected
    const char* opened;  // "@" scratch folder, "." current folder; nullptr: nothing opened
    bool message;        // a message says why nothing opens
};
std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.label; }

// Each case sets a row's output name and says what Go to folder must do. A missing folder is
// created and then opened. A path that runs through a file gives a message. A trailing slash opens
// the folder it names.
const FolderCase kFolderCases[] = {
    {"no row selected", nullptr, nullptr, false},
    {"empty output name", "", nullptr, false},
    {"file in an existing folder", "@/out.mp4", "@", false},
    {"file in the root folder", "/out.mp4", "/", false},
    {"bare name: the current folder", "out.mp4", ".", false},
    {"folder that does not exist yet: made, then opened", "@/missing/deeper/out.mp4", "@/missing/deeper", false},
    {"'folder' that is a file", "@/file.txt/out.mp4", nullptr, true},
    {"folder that cannot be made (under a file)", "@/file.txt/sub/out.mp4", nullptr, true},
    {"name ending in a slash", "@/sub/", "@/sub", false},
};

class GoToFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GoToFolderTest, OpensTheOutputsFolderOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Replaces "@" with the scratch folder's path, so the cases can be written without knowing it.
    const auto fill = [&](const char* text) {
        return QString::fromUtf8(text).replace(QLatin1Char('@'), dir.path()).toStdString();
    };

    TestVideoForm form;
    RecordingShell shell;
    form.SetShell(&shell);
    form.dialog_files = {Media("mono_22050.wav")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    const FolderCase& c = GetParam();
    if (c.output) {
        ASSERT_TRUE(JobCopyText(form.JobOfRow(form.JobRow(0))->output_filename, fill(c.output).c_str()));
        form.JobRow(0)->setSelected(true);
    }
    form.GotoFolderBtnClick();
    std::vector<ShellCall> expected;
    if (c.opened)
        expected.push_back({"folder", std::string(c.opened) == "." ? QDir::currentPath().toStdString() : fill(c.opened)});
    EXPECT_EQ(shell.calls, expected);
    if (c.opened) {
        // Whatever is opened must exist as a folder by then, including folders the command had to
        // create.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(expected[0].target)).isDir());
    }
    EXPECT_EQ(form.presenter.shown.size(), c.message ? 1u : 0u);
    // Either the folder opens or a message says why: never nothing.
    if (c.output && c.output[0]) {
        EXPECT_NE(shell.calls.empty(), form.presenter.shown.empty());
    }
    form.SetShell(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Names, GoToFolderTest, ::testing::ValuesIn(kFolderCases));

// --- about box, exit, the windows of other units

TEST(AboutTest, AboutShowsTheModalBoxAndDeletesItWhenClosed)
{
    TestVideoForm form;
    QPointer<TAboutForm> shown;
    QString title, caption;
    // The timer fires inside the modal box's own event loop, while trigger() below is still
    // blocked. If no box is modal by then, caption and title stay empty and the checks after
    // trigger fail.
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
        if (!shown) return;
        caption = shown->windowTitle();
        title = shown->TitleLabel->text();
        // 305 x 174, or wider where the title's font needs it.
        EXPECT_GE(shown->width(), 305);
        EXPECT_GE(shown->height(), 174);
        EXPECT_GE(shown->TitleLabel->width(), QFontMetrics(shown->TitleLabel->font()).horizontalAdvance(title));
        EXPECT_EQ(shown->TitleLabel->font().pixelSize(), 24);
        EXPECT_TRUE(shown->TitleLabel->font().bold());
        EXPECT_EQ(shown->ProgramIcon->pixmap().size(), QSize(32, 32));
        EXPECT_EQ(shown->parent(), &form);
        // Closing the box here lets trigger() return.
        shown->CloseBtn->click();
    });
    Find(form, "About1")->trigger();
    EXPECT_EQ(caption, QStringLiteral("About KIVO Video Converter"));
    EXPECT_EQ(title, QStringLiteral("KIVO Video Converter"));
    // The QPointer becomes null only if the box was deleted when it closed.
    EXPECT_TRUE(shown.isNull()) << "deleted once closed";
}

TEST(ExitTest, ExitClosesTheWindow)
{
    TestVideoForm form;
    form.show();
    Find(form, "Exit1")->trigger();
    // Exit goes through the form's close handling, which must have accepted exactly one close.
    EXPECT_EQ(form.closes_accepted, 1);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
