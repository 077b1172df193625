// Output names in the job list: two sources of one name get two output
// files, no row writes over a source of the list or over another row's file
// by another name of it, and the row that converts keeps naming what its run
// writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/job/job.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/file_identity.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "fat_volume.h"
#include "form_fixture.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/job_columns.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/status_cell.h"
#include "scripted_run.h"

namespace {

constexpr int kRunWaitMs = 120000;

class OutputNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath(QStringLiteral("a"));
        QDir(dir_.path()).mkpath(QStringLiteral("b"));
        QDir(dir_.path()).mkpath(QStringLiteral("c"));
        QDir(dir_.path()).mkpath(QStringLiteral("out"));
        // One name in three folders: 3 s with sound, 8 s without, and the
        // first film once more.
        ASSERT_TRUE(QFile::copy(Media("clip_3s_sound.avi"), Path("a/clip.avi")));
        ASSERT_TRUE(QFile::copy(Media("clip_8s_silent.avi"), Path("b/clip.avi")));
        ASSERT_TRUE(QFile::copy(Media("clip_3s_sound.avi"), Path("c/clip.avi")));
        SetFolder("out");
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void SetFolder(const char* name, const char* tail = "")
    {
        const QByteArray folder = QFile::encodeName(Path(name)) + tail;
        std::strcpy(form_.DefaultOutputFolder.get(), folder.constData());
    }
    void Add(std::initializer_list<const char*> sources)
    {
        form_.dialog_files.clear();
        for (const char* s : sources) form_.dialog_files << Path(s);
        form_.NewBtnClick();
    }
    ConvertJob* Job(int row) { return form_.JobOfRow(form_.JobRow(row)); }
    // Texts as std::string, which failures print readably.
    std::string Out(const char* name) const { return Path(name).toStdString(); }
    std::string RowOutput(int row) { return form_.JobRow(row)->text(kOutputFileColumn).toStdString(); }
    std::string RowTarget(int row) { return form_.JobRow(row)->text(kTargetColumn).toStdString(); }
    std::string FieldText() { return Generial()->OutputVideoFileEdit->Text().toStdString(); }
    void Select(int row)
    {
        form_.VideoListView->clearSelection();
        form_.JobRow(row)->setSelected(true);
    }
    void Pick(const char* profile)
    {
        for (int i = 0; i < form_.OutputProfileComboBox->ItemCount(); ++i)
            if (ItemProfile(form_.OutputProfileComboBox, i)->name == std::string(profile))
                form_.OutputProfileComboBox->SetItemIndex(i);  // as a pick from the list does
    }
    GenerialPage* Generial() { return form_.Options()->Page<GenerialPage>(); }
    // Types name into the "Output Video File" field of the row and leaves it.
    void Type(int row, const QString& name)
    {
        Select(row);
        Generial()->OutputVideoFileEdit->SetText(name);
        Generial()->RunHandler(QStringLiteral("OutputVideoFileEditExit"));
    }
    QByteArray Digest(const char* name) const
    {
        QFile file(Path(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    std::string Listing(const char* folder) const
    {
        return QDir(Path(folder)).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char('|')).toStdString();
    }
    bool WaitForRunEnd()
    {
        return QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs);
    }

    QTemporaryDir dir_;
    TestVideoForm form_;
};

struct Probe {
    int64_t duration = 0;
    bool video = false;
    bool audio = false;
};

Probe ProbeFile(const QString& path)
{
    Probe probe;
    RecordingPresenter presenter;
    ConvertJob* job = OpenSourceAsJob(&presenter, QFile::encodeName(path).constData());
    if (!job) return probe;
    probe.duration = job->input_files[0]->ic->duration;
    probe.video = job->video_stream_choice > 0;
    probe.audio = job->audio_stream_choice > 0;
    DeleteJob(job);
    return probe;
}

TEST_F(OutputNamesTest, TwoSourcesOfOneNameConvertIntoTwoFilesEachAsLongAsItsSource)
{
    Add({"a/clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2) << (form_.presenter.shown.empty() ? "" : form_.presenter.shown[0].text);
    const QString first = Path("out/clip.mp4");
    const QString second = Path("out/clip (2).mp4");
    EXPECT_EQ(RowOutput(0), first.toStdString());
    EXPECT_EQ(RowOutput(1), second.toStdString());
    Select(1);
    EXPECT_EQ(FieldText(), second.toStdString());

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Job(row)->result_code, 0) << row;
        EXPECT_EQ(MakeStatusCell(Job(row)).text, QStringLiteral("Success"));
    }
    const QStringList written = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(written.join(QLatin1Char('|')).toStdString(), "clip (2).mp4|clip.mp4");

    // Each film as long as its source, the first with its sound, the second
    // without any.
    struct Expect {
        const char* source;
        QString output;
        bool audio;
    };
    for (const Expect& e : {Expect{"a/clip.avi", first, true}, Expect{"b/clip.avi", second, false}}) {
        SCOPED_TRACE(e.source);
        const Probe source = ProbeFile(Path(e.source));
        const Probe output = ProbeFile(e.output);
        ASSERT_GT(source.duration, 0);
        EXPECT_NEAR(output.duration / 1e6, source.duration / 1e6, 0.1);
        EXPECT_TRUE(output.video);
        EXPECT_EQ(output.audio, e.audio);
    }
    EXPECT_NEAR(ProbeFile(first).duration / 1e6, 3.0, 0.1);
    EXPECT_NEAR(ProbeFile(second).duration / 1e6, 8.0, 0.1);
}

TEST_F(OutputNamesTest, EveryWayToNameAnOutputAvoidsTheNamesOfOtherRowsButNotItsOwn)
{
    Add({"a/clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2);

    // Another profile of the same extension: the row's own name is no clash.
    Select(1);
    Pick("PSP Video Format");
    EXPECT_EQ(RowTarget(1), "PSP Video Format");
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).mp4"));
    Select(0);
    Pick("MPEG-4 Video Format");
    EXPECT_EQ(RowOutput(0), Out("out/clip.mp4"));

    // Another extension: a free name is kept as the rule makes it.
    Pick("WAV Format");
    EXPECT_EQ(RowOutput(0), Out("out/clip.wav"));
    EXPECT_EQ(FieldText(), Out("out/clip.wav"));
    Select(1);
    Pick("MPEG-4 Video Format");
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).mp4"));
    // Back to the first row's extension: its name is taken again.
    Select(0);
    Pick("MPEG-4 Video Format");
    EXPECT_EQ(RowOutput(0), Out("out/clip.mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).mp4"));

    // A third row takes the next number, also when the folder is written
    // another way.
    SetFolder("out", "/.");
    form_.VideoListView->clearSelection();
    Pick("MPEG-4 Video Format");
    Add({"c/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 3);
    EXPECT_TRUE(SameOutputFile(Job(2)->output_filename, QFile::encodeName(Path("out/clip (3).mp4")).constData()))
        << Job(2)->output_filename;

    // Another output folder: the name is free there.
    QDir(dir_.path()).mkpath(QStringLiteral("elsewhere"));
    SetFolder("elsewhere");
    Add({"a/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 4);
    EXPECT_EQ(RowOutput(3), Out("elsewhere/clip.mp4"));

    // A name typed into the "Output Video File" field: another row's name
    // gets a number, shown in the field and the row; the row's own does not.
    Select(3);
    Generial()->OutputVideoFileEdit->SetText(Path("out/clip.mp4"));
    Generial()->RunHandler(QStringLiteral("OutputVideoFileEditExit"));
    EXPECT_EQ(RowOutput(3), Out("out/clip (4).mp4"));
    EXPECT_EQ(FieldText(), Out("out/clip (4).mp4"));
    Select(1);
    Generial()->OutputVideoFileEdit->SetText(Path("out/clip (2).mp4"));
    Generial()->RunHandler(QStringLiteral("OutputVideoFileEditExit"));
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).mp4"));

    // A deleted row's name is free for the next row.
    Select(0);
    form_.DeleteBtnClick();
    ASSERT_EQ(form_.JobRowCount(), 3);
    SetFolder("out");
    Add({"a/clip.avi"});
    EXPECT_EQ(RowOutput(3), Out("out/clip.mp4"));
}

TEST_F(OutputNamesTest, TheConvertingRowKeepsItsProfileAndOutputNameUntilItsRunEnds)
{
    ScriptedRun run;
    form_.SetConversionSteps(run.Steps());
    Add({"a/clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    Select(0);
    // A category with disc targets: the Target box is enabled as well.
    Pick("MPEG-1 Video Format");
    ASSERT_TRUE(form_.OutputProfileComboBox->isEnabled());
    ASSERT_TRUE(Generial()->OutputVideoFileEdit->isEnabled());
    ASSERT_TRUE(form_.Options()->Page<VideoPage>()->TargetComboBox->isEnabled());
    // A name typed and not yet left when Convert is pressed is stored before
    // the run reads the job: the run writes it, and the field is locked on it.
    Generial()->OutputVideoFileEdit->setFocus();
    Generial()->OutputVideoFileEdit->SetText(Path("out/typed.mpg"));

    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));
    const std::string written = run.StartedNames().at(0);
    EXPECT_EQ(written, Out("out/typed.mpg"));
    EXPECT_FALSE(form_.OutputProfileComboBox->isEnabled());
    EXPECT_FALSE(Generial()->OutputVideoFileEdit->isEnabled());
    EXPECT_FALSE(Generial()->VideoFormatComboBox->isEnabled());
    EXPECT_FALSE(form_.Options()->Page<VideoPage>()->TargetComboBox->isEnabled());
    EXPECT_EQ(FieldText(), written);
    // The rest of the page stays as it was.
    EXPECT_TRUE(Generial()->GotoFolderBtn->isEnabled());

    // The user tries the list anyway, by keyboard and by a pick that reaches
    // the handler: the row keeps its target and name.
    QTest::keyClick(form_.OutputProfileComboBox, Qt::Key_End);
    Pick("WAV Format");
    EXPECT_EQ(RowTarget(0), "MPEG-1 Video Format");
    EXPECT_EQ(RowOutput(0), written);
    EXPECT_EQ(ItemProfile(form_.OutputProfileComboBox, form_.OutputProfileComboBox->ItemIndex())->name,
              std::string("MPEG-1 Video Format"));
    EXPECT_FALSE(form_.Options()->Page<VideoPage>()->TargetComboBox->isEnabled());

    // The next row waits: it can still be changed, and its run takes that.
    Select(1);
    EXPECT_TRUE(form_.OutputProfileComboBox->isEnabled());
    EXPECT_TRUE(Generial()->OutputVideoFileEdit->isEnabled());
    Pick("WAV Format");
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).wav"));
    Select(0);
    EXPECT_FALSE(form_.OutputProfileComboBox->isEnabled());

    // The first row's run ends: its row names the file written, and its list
    // is free again while the second row converts.
    run.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 2; }, kRunWaitMs));
    EXPECT_EQ(RowOutput(0), written);
    EXPECT_TRUE(form_.OutputProfileComboBox->isEnabled());
    EXPECT_TRUE(Generial()->OutputVideoFileEdit->isEnabled());
    EXPECT_TRUE(form_.Options()->Page<VideoPage>()->TargetComboBox->isEnabled());
    EXPECT_EQ(run.StartedNames().at(1), Out("out/clip (2).wav"));
    Select(1);
    EXPECT_FALSE(form_.OutputProfileComboBox->isEnabled());
    run.ReleaseOne();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(form_.OutputProfileComboBox->isEnabled());
    EXPECT_TRUE(Generial()->OutputVideoFileEdit->isEnabled());
    EXPECT_TRUE(Generial()->VideoFormatComboBox->isEnabled());
    EXPECT_FALSE(form_.Options()->Page<VideoPage>()->TargetComboBox->isEnabled()) << "sound only: no targets";
    EXPECT_EQ(RowOutput(1), Out("out/clip (2).wav"));

    // Without a row the list stays usable: it chooses the profile of rows
    // added later.
    form_.VideoListView->clearSelection();
    EXPECT_TRUE(form_.OutputProfileComboBox->isEnabled());
}

TEST_F(OutputNamesTest, ARowNamedOntoASourceAddedLaterMovesAsideAndBothFilmsAreWritten)
{
    // A film of 8 s elsewhere named into the output folder, then a film of
    // 4 s in the output folder under that very name.
    QDir(dir_.path()).mkpath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::copy(Media("clip_8s_silent.avi"), Path("elsewhere/victim.avi")));
    ASSERT_TRUE(QFile::copy(Media("key_each_second.mp4"), Path("out/victim.mp4")));
    const QByteArray source = Digest("out/victim.mp4");
    Add({"elsewhere/victim.avi"});
    ASSERT_EQ(form_.JobRowCount(), 1);
    EXPECT_EQ(RowOutput(0), Out("out/victim.mp4"));
    Select(0);
    Add({"out/victim.mp4"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    // The first row moves aside, in its row and in the field that shows it;
    // the new row's name is neither its own source nor the first row's.
    EXPECT_EQ(RowOutput(0), Out("out/victim (2).mp4"));
    EXPECT_EQ(FieldText(), Out("out/victim (2).mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/victim (3).mp4"));

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Job(row)->result_code, 0) << row << ": " << GetRunFailureText(Job(row));
        EXPECT_EQ(MakeStatusCell(Job(row)).text, QStringLiteral("Success"));
    }
    EXPECT_EQ(Digest("out/victim.mp4"), source) << "a source was written over";
    EXPECT_EQ(Listing("out"), "victim (2).mp4|victim (3).mp4|victim.mp4");
    // Each film is its own source's: as long, with sound only where it had.
    struct Expect {
        const char* source;
        const char* output;
        double seconds;
        bool audio;
    };
    for (const Expect& e : {Expect{"elsewhere/victim.avi", "out/victim (2).mp4", 8.0, false},
                            Expect{"out/victim.mp4", "out/victim (3).mp4", 4.0, true}}) {
        SCOPED_TRACE(e.output);
        EXPECT_NEAR(ProbeFile(Path(e.source)).duration / 1e6, e.seconds, 0.1);
        const Probe output = ProbeFile(Path(e.output));
        EXPECT_NEAR(output.duration / 1e6, e.seconds, 0.1);
        EXPECT_TRUE(output.video);
        EXPECT_EQ(output.audio, e.audio);
    }
}

TEST_F(OutputNamesTest, EverySourceOfTheListAndEveryOtherNameOfARowsFileIsTaken)
{
    // A source in the output folder with the profile's own extension.
    ASSERT_TRUE(QFile::copy(Media("key_each_second.mp4"), Path("out/own.mp4")));
    Add({"a/clip.avi", "out/own.mp4"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    EXPECT_EQ(RowOutput(0), Out("out/clip.mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/own (2).mp4"));
    // A profile change keeps off it as well.
    Type(1, Path("out/own.avi"));
    ASSERT_EQ(RowOutput(1), Out("out/own.avi"));
    Pick("MPEG-4 Video Format");
    EXPECT_EQ(RowOutput(1), Out("out/own (2).mp4"));

    // A source typed in full, another row's or the row's own, gets a number.
    Type(0, Path("out/own.mp4"));
    EXPECT_EQ(RowOutput(0), Out("out/own (3).mp4"));
    EXPECT_EQ(FieldText(), Out("out/own (3).mp4"));
    Type(1, Path("a/clip.avi"));
    EXPECT_EQ(RowOutput(1), Out("a/clip (2).avi"));
    Type(1, Path("out/own.mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/own (2).mp4"));
    // So does a hard link to a source.
    ASSERT_EQ(::link(QFile::encodeName(Path("a/clip.avi")).constData(),
                     QFile::encodeName(Path("out/hard.avi")).constData()),
              0);
    Type(1, Path("out/hard.avi"));
    EXPECT_EQ(RowOutput(1), Out("out/hard (2).avi"));

    // Another row's file by a link to its folder: numbered, the user's
    // spelling kept.
    Type(0, Path("out/clip.mp4"));
    ASSERT_EQ(RowOutput(0), Out("out/clip.mp4"));
    ASSERT_TRUE(QFile::link(Path("out"), Path("link")));
    Type(1, Path("link/clip.mp4"));
    EXPECT_EQ(RowOutput(1), Out("link/clip (2).mp4"));
    EXPECT_EQ(FieldText(), Out("link/clip (2).mp4"));
    // A name with "." and ".." parts is shown plainly; taken, it gets a
    // number of its own: the one typed is the user's text.
    Type(0, Path("out/./x/../clip (2).mp4"));
    EXPECT_EQ(RowOutput(0), Out("out/clip (2) (2).mp4"));
    EXPECT_EQ(FieldText(), Out("out/clip (2) (2).mp4"));
    Type(0, Path("out//./clip (3).mp4"));
    EXPECT_EQ(RowOutput(0), Out("out/clip (3).mp4"));
    EXPECT_EQ(FieldText(), Out("out/clip (3).mp4"));
    EXPECT_FALSE(QDir(Path("out/x")).exists());
}

TEST_F(OutputNamesTest, TwoRowsNamingOneFileThroughALinkWriteTwoFilms)
{
    ASSERT_TRUE(QFile::link(Path("out"), Path("link")));
    Add({"a/clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    Type(0, Path("out/alpha.mp4"));
    Type(1, Path("link/alpha.mp4"));
    EXPECT_EQ(RowOutput(1), Out("link/alpha (2).mp4"));

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    for (int row = 0; row < 2; ++row) EXPECT_EQ(Job(row)->result_code, 0) << row << ": " << GetRunFailureText(Job(row));
    EXPECT_EQ(Listing("out"), "alpha (2).mp4|alpha.mp4");
    EXPECT_NEAR(ProbeFile(Path("out/alpha.mp4")).duration / 1e6, 3.0, 0.1);
    EXPECT_NEAR(ProbeFile(Path("out/alpha (2).mp4")).duration / 1e6, 8.0, 0.1);
}

TEST_F(OutputNamesTest, ARunThatWouldWriteOverASourceOfTheListIsRefusedAndWritesNothing)
{
    // Row 0 is named into a folder that is not there yet; then that name
    // becomes a link to the folder of row 1's source.
    Add({"a/clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    Type(0, Path("out/later/clip.avi"));
    ASSERT_EQ(RowOutput(0), Out("out/later/clip.avi"));
    ASSERT_TRUE(QFile::link(Path("b"), Path("out/later")));
    const QByteArray source = Digest("b/clip.avi");
    CodecLogLines().Clear();

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Job(0)->result_code, kResultCannotOpenOutput);
    EXPECT_NE(MakeStatusCell(Job(0)).text, QStringLiteral("Success"));
    const std::string why = Out("out/later/clip.avi") + " is the source file of another row";
    EXPECT_NE(GetRunFailureText(Job(0)).find(why), std::string::npos) << GetRunFailureText(Job(0));
    bool logged = false;
    for (const std::string& line : CodecLogLines().Snapshot()) logged = logged || line.find(why) != std::string::npos;
    EXPECT_TRUE(logged);
    // The source is untouched and nothing was made beside it; the other row
    // converted.
    EXPECT_EQ(Digest("b/clip.avi"), source);
    EXPECT_EQ(Listing("b"), "clip.avi");
    EXPECT_EQ(Job(1)->result_code, 0) << GetRunFailureText(Job(1));
    EXPECT_NEAR(ProbeFile(Path("out/clip (2).mp4")).duration / 1e6, 8.0, 0.1);
}

TEST_F(OutputNamesTest, TheFileAConversionWritesCannotBeAddedWhileItRuns)
{
    ScriptedRun run;
    form_.SetConversionSteps(run.Steps());
    Add({"a/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 1);
    ASSERT_TRUE(QFile::copy(Media("clip_3s_sound.avi"), Path("out/clip.mp4")));  // an earlier output
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));
    Add({"out/clip.mp4"});
    EXPECT_EQ(form_.JobRowCount(), 1);
    ASSERT_EQ(form_.presenter.shown.size(), 1u);
    EXPECT_EQ(form_.presenter.shown[0].text, "You can't add this video when a conversion is writing it");
    run.ReleaseOne();
    ASSERT_TRUE(WaitForRunEnd());
    // Once the run is over the file is a source like any other.
    Add({"out/clip.mp4"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    EXPECT_EQ(RowOutput(0), Out("out/clip (2).mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/clip (3).mp4"));
}

TEST_F(OutputNamesTest, ASourceRenamedAfterItWasAddedIsStillTheRowsSourceAndNeverWrittenOver)
{
    QDir(dir_.path()).mkpath(QStringLiteral("src"));
    QDir(dir_.path()).mkpath(QStringLiteral("case"));
    QDir(dir_.path()).mkpath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::copy(Media("key_each_second.mp4"), Path("src/a.mp4")));
    ASSERT_TRUE(QFile::copy(Media("key_each_second.mp4"), Path("case/Clip.mp4")));
    for (const char* name : {"elsewhere/b.mkv", "elsewhere/clip.mkv", "elsewhere/late.mkv"})
        ASSERT_TRUE(QFile::copy(Media("clip_8s_silent.avi"), Path(name)));
    const QByteArray film = Digest("src/a.mp4");

    // Renamed in a file manager: the new name is the row's source.
    SetFolder("src");
    Add({"src/a.mp4"});
    ASSERT_EQ(RowOutput(0), Out("src/a (2).mp4"));
    ASSERT_TRUE(QFile::rename(Path("src/a.mp4"), Path("src/b.mp4")));
    Add({"elsewhere/b.mkv"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    EXPECT_EQ(RowOutput(1), Out("src/b (2).mp4"));
    // Typed, into either row.
    Type(1, Path("src/b.mp4"));
    EXPECT_EQ(RowOutput(1), Out("src/b (2).mp4"));
    Type(0, Path("src/b.mp4"));
    EXPECT_EQ(RowOutput(0), Out("src/b (3).mp4"));

    // Only the case changed.
    SetFolder("case");
    Add({"case/Clip.mp4"});
    ASSERT_EQ(RowOutput(2), Out("case/Clip (2).mp4"));
    ASSERT_TRUE(QFile::rename(Path("case/Clip.mp4"), Path("case/clip.mp4")));
    Add({"elsewhere/clip.mkv"});
    ASSERT_EQ(form_.JobRowCount(), 4);
    EXPECT_EQ(RowOutput(3), Out("case/clip (2).mp4"));

    // Renamed once more after the names were given: onto another row's
    // output, and onto its own row's output. Those runs are refused.
    Add({"elsewhere/late.mkv"});
    Type(4, Path("src/late.mp4"));
    ASSERT_EQ(RowOutput(4), Out("src/late.mp4"));
    ASSERT_TRUE(QFile::rename(Path("src/b.mp4"), Path("src/late.mp4")));
    ASSERT_TRUE(QFile::rename(Path("case/clip.mp4"), Path("case/Clip (2).mp4")));
    CodecLogLines().Clear();

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Digest("src/late.mp4"), film) << "a source was written over";
    EXPECT_EQ(Digest("case/Clip (2).mp4"), film) << "a source was written over";
    EXPECT_EQ(Job(2)->result_code, kResultCannotOpenOutput);
    EXPECT_NE(GetRunFailureText(Job(2)).find(Out("case/Clip (2).mp4") + " is the source file itself"), std::string::npos)
        << GetRunFailureText(Job(2));
    EXPECT_EQ(Job(4)->result_code, kResultCannotOpenOutput);
    EXPECT_NE(GetRunFailureText(Job(4)).find(Out("src/late.mp4") + " is the source file of another row"),
              std::string::npos)
        << GetRunFailureText(Job(4));
    // The rows whose names the renamed sources took write films of their own.
    for (int row : {1, 3}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Job(row)->result_code, 0) << GetRunFailureText(Job(row));
        EXPECT_EQ(MakeStatusCell(Job(row)).text, QStringLiteral("Success"));
        const Probe output = ProbeFile(QFile::decodeName(Job(row)->output_filename));
        EXPECT_NEAR(output.duration / 1e6, 8.0, 0.1);
        EXPECT_FALSE(output.audio);
    }
    EXPECT_EQ(Listing("src"), "b (2).mp4|b (3).mp4|late.mp4");
    EXPECT_EQ(Listing("case"), "Clip (2).mp4|clip (2).mp4");
}

TEST_F(OutputNamesTest, ALinkToAFolderNotMadeYetNamesTheFolderTheRunMakes)
{
    // pending -> out/made, which nothing has made yet; later -> pending.
    ASSERT_TRUE(QFile::link(Path("out/made"), Path("pending")));
    ASSERT_TRUE(QFile::link(Path("pending"), Path("later")));
    Add({"a/clip.avi", "b/clip.avi", "c/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 3);
    Type(0, Path("pending/clip.mp4"));
    Type(1, Path("out/made/clip.mp4"));
    EXPECT_EQ(RowOutput(1), Out("out/made/clip (2).mp4"));
    Type(2, Path("later/clip (2).mp4"));
    EXPECT_EQ(RowOutput(2), Out("later/clip (2) (2).mp4"));

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Job(row)->result_code, 0) << row << ": " << GetRunFailureText(Job(row));
    EXPECT_EQ(Listing("out/made"), "clip (2) (2).mp4|clip (2).mp4|clip.mp4");
    EXPECT_NEAR(ProbeFile(Path("out/made/clip.mp4")).duration / 1e6, 3.0, 0.1);
    EXPECT_NEAR(ProbeFile(Path("out/made/clip (2).mp4")).duration / 1e6, 8.0, 0.1);
}

// On a FAT volume, what players and memory cards use, names that differ only
// in case are one file: two rows of one name but for its case get two files.
TEST_F(OutputNamesTest, OnAFatVolumeNamesOfAnotherCaseAreTakenAndBothFilmsAreWritten)
{
    FatVolume volume;
    if (!volume.Mount("vfat")) GTEST_SKIP() << "cannot make and mount a FAT volume here";
    ASSERT_TRUE(QFile::copy(Media("clip_3s_sound.avi"), Path("a/Clip.avi")));
    const QByteArray stick = QFile::encodeName(QString::fromStdString(volume.Path()));
    std::strcpy(form_.DefaultOutputFolder.get(), stick.constData());
    Add({"a/Clip.avi", "b/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    const std::string first = volume.Path() + "/Clip.mp4";
    const std::string second = volume.Path() + "/clip (2).mp4";
    EXPECT_EQ(RowOutput(0), first);
    EXPECT_EQ(RowOutput(1), second);
    // Typed in another case, and into a folder the run makes.
    Type(1, QString::fromStdString(volume.Path() + "/CLIP.MP4"));
    EXPECT_EQ(RowOutput(1), volume.Path() + "/CLIP (2).MP4");
    Type(0, QString::fromStdString(volume.Path() + "/Films/Clip.mp4"));
    Type(1, QString::fromStdString(volume.Path() + "/FILMS/clip.mp4"));
    EXPECT_EQ(RowOutput(1), volume.Path() + "/FILMS/clip (2).mp4");

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    for (int row = 0; row < 2; ++row) EXPECT_EQ(Job(row)->result_code, 0) << row << ": " << GetRunFailureText(Job(row));
    EXPECT_EQ(QDir(QString::fromStdString(volume.Path() + "/Films"))
                  .entryList(QDir::Files, QDir::Name)
                  .join(QLatin1Char('|')),
              QStringLiteral("Clip.mp4|clip (2).mp4"));
    EXPECT_NEAR(ProbeFile(QString::fromStdString(volume.Path() + "/Films/Clip.mp4")).duration / 1e6, 3.0, 0.1);
    EXPECT_NEAR(ProbeFile(QString::fromStdString(volume.Path() + "/films/CLIP (2).mp4")).duration / 1e6, 8.0, 0.1);
}

// exFAT takes only whole UTF-8 characters in a name: the working file beside
// a long name of three-byte characters is shortened by whole ones.
TEST_F(OutputNamesTest, OnAnExfatVolumeALongNameOfWideCharactersIsWritten)
{
    FatVolume volume;
    if (!volume.Mount("exfat")) GTEST_SKIP() << "cannot make and mount an exFAT volume here";
    std::string japanese;
    for (int i = 0; i < 83; ++i) japanese += "\xe6\x98\xa0";
    const std::string name = volume.Path() + "/" + japanese + ".mp4";  // 253 bytes
    Add({"a/clip.avi"});
    ASSERT_EQ(form_.JobRowCount(), 1);
    Type(0, QFile::decodeName(QByteArray::fromStdString(name)));
    ASSERT_EQ(Job(0)->output_filename, name);

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Job(0)->result_code, 0) << GetRunFailureText(Job(0));
    EXPECT_NEAR(ProbeFile(QFile::decodeName(QByteArray::fromStdString(name))).duration / 1e6, 3.0, 0.1);
    EXPECT_EQ(QDir(QString::fromStdString(volume.Path())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// What a name given by the rule must be: nothing but what was asked for, or
// that with " (n)" before its extension, its stem cut on a character boundary
// only where the number would not fit NAME_MAX.
::testing::AssertionResult KeepsTheUsersText(const std::string& given, const std::string& asked)
{
    if (given == asked) return ::testing::AssertionSuccess();
    const size_t part = asked.find_last_of('/') + 1;
    size_t dot = asked.find_last_of('.');
    if (dot == std::string::npos || dot <= part) dot = asked.size();
    const std::string stem = asked.substr(0, dot);
    const std::string extension = asked.substr(dot);
    const auto fail = [&] { return ::testing::AssertionFailure() << given << " for " << asked; };
    if (given.size() < extension.size() || given.compare(given.size() - extension.size(), extension.size(), extension))
        return fail();
    const std::string body = given.substr(0, given.size() - extension.size());
    const size_t open = body.rfind(" (");
    if (open == std::string::npos || body.back() != ')') return fail();
    const std::string digits = body.substr(open + 2, body.size() - open - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) < 2)
        return fail();
    const std::string head = body.substr(0, open);
    if (head.size() < part || stem.compare(0, head.size(), head) != 0) return fail();
    if (head.size() < stem.size()) {
        // Cut only to fit, and never inside a character.
        if (stem.size() - part + (body.size() - open) + extension.size() <= 255) return fail();
        if ((static_cast<unsigned char>(stem[head.size()]) & 0xC0) == 0x80) return fail();
    }
    return ::testing::AssertionSuccess();
}

// The rule's invariants over lists of generated shapes: no two rows' outputs
// reach one file; no output reaches a listed source's file, however it is
// named now; every name fits NAME_MAX in whole characters; a name the rule
// numbers keeps the user's text.
TEST_F(OutputNamesTest, GeneratedListsKeepTheNamingRulesInvariants)
{
    // out: a plain folder; fold: one that folds case as FAT does; to_out: a
    // link to out; pending: a link to fold/new, which no run has made yet.
    QDir(dir_.path()).mkpath(QStringLiteral("fold"));
    ASSERT_TRUE(QFile::link(Path("out"), Path("to_out")));
    ASSERT_TRUE(QFile::link(Path("fold/new"), Path("pending")));
    const std::string folding = Out("fold");
    SetCaseFoldingRule([folding](const std::string& folder) { return folder.rfind(folding, 0) == 0; });
    struct Restore {
        ~Restore() { SetCaseFoldingRule(nullptr); }
    } restore;

    std::string japanese;
    for (int i = 0; i < 83; ++i) japanese += "\xe6\x98\xa0";
    const std::vector<std::string> stems = {
        "Clip", "clip", "CLIP", "Room 101 (1984)", "Room 101 (1985)", "clip (2)", "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9",
        std::string(251, 'x'), std::string(248, 'x'), japanese};
    const std::vector<std::string> source_folders = {"a", "b", "fold", "out"};
    const std::vector<std::string> output_folders = {"out", "fold", "to_out", "pending", "fold/new", "fold/NEW"};
    const std::vector<std::string> source_extensions = {".avi", ".mkv", ".AVI"};
    const std::vector<std::string> typed_extensions = {".mp4", ".MP4", ".avi"};

    const std::string root = QFile::encodeName(dir_.path()).toStdString();
    // A new file in fold/ of a name it holds in another case is that file.
    const auto spelled = [&](const std::string& folder, const std::string& name) {
        if (folder != "fold") return name;
        for (const QString& entry : QDir(Path("fold")).entryList(QDir::Files))
            if (FoldedCase(QFile::encodeName(entry).toStdString()) == FoldedCase(name))
                return QFile::encodeName(entry).toStdString();
        return name;
    };
    std::map<std::string, std::string> moved;  // sources renamed: the name opened, the name now
    // The test's own idea of which file a name reaches: the links put back
    // to their folders, and under fold/ every letter in one case.
    const auto canonical = [&](std::string name) {
        for (const auto& [link, folder] : {std::pair<std::string, std::string>{"/to_out/", "/out/"}, {"/pending/", "/fold/new/"}})
            if (name.rfind(root + link, 0) == 0) name = root + folder + name.substr(root.size() + link.size());
        const std::string fold = root + "/fold/";
        if (name.rfind(fold, 0) == 0)
            name = fold + QString::fromUtf8(QByteArray::fromStdString(name.substr(fold.size()))).toCaseFolded().toUtf8().toStdString();
        return name;
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        FileSet sources;
        std::vector<std::string> source_names;
        for (int row = 0; row < form_.JobRowCount(); ++row) {
            sources.AddSourcesOf(Job(row));
            const std::string opened = SourceFileName(Job(row)->input_files[0]);
            source_names.push_back(canonical(moved.count(opened) ? moved[opened] : opened));
        }
        for (int row = 0; row < form_.JobRowCount(); ++row) {
            const std::string output = Job(row)->output_filename;
            ASSERT_FALSE(output.empty()) << row;
            const std::string last = output.substr(output.find_last_of('/') + 1);
            EXPECT_LE(last.size(), 255u) << output;
            const QByteArray bytes(output.data(), static_cast<qsizetype>(output.size()));
            EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not whole characters: " << output;
            EXPECT_FALSE(sources.Holds(output)) << output << " is a listed source";
            for (const std::string& source : source_names)
                EXPECT_NE(canonical(output), source) << output << " is a listed source";
            for (int other = row + 1; other < form_.JobRowCount(); ++other) {
                EXPECT_FALSE(SameFile(output, Job(other)->output_filename))
                    << output << " and " << Job(other)->output_filename;
                EXPECT_NE(canonical(output), canonical(Job(other)->output_filename))
                    << output << " and " << Job(other)->output_filename;
            }
        }
    };

    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](const auto& list) -> const auto& { return list[random() % list.size()]; };
        for (int step = 0; step < 24; ++step) {
            const int what = form_.JobRowCount() == 0 ? 0 : static_cast<int>(random() % 4);
            if (what <= 1) {
                // A source added into an output folder.
                const std::string& folder = pick(source_folders);
                const std::string stem = pick(stems);
                const std::string name = spelled(folder, stem + pick(source_extensions));
                const std::string source = folder + "/" + name;
                // (QFile::copy goes through a longer temporary name.)
                const std::string target = root + "/" + source;
                if (!std::filesystem::exists(target)) {
                    ASSERT_TRUE(std::filesystem::copy_file(MediaPath("clip_3s_sound.avi"), target)) << target;
                }
                const std::string& out = pick(output_folders);
                SetFolder(out.c_str());
                form_.VideoListView->clearSelection();
                form_.dialog_files = QStringList{QFile::decodeName(QByteArray::fromStdString(target))};
                form_.NewBtnClick();
                ASSERT_EQ(form_.presenter.shown.size(), 0u) << form_.presenter.shown[0].text;
                const std::string asked = Out(out.c_str()) + "/" + name.substr(0, name.find_last_of('.')) + ".mp4";
                EXPECT_TRUE(KeepsTheUsersText(Job(form_.JobRowCount() - 1)->output_filename, asked));
                check(("add " + source + " into " + out).c_str());
            } else if (what == 2) {
                // A name typed for a row.
                const int row = static_cast<int>(random() % form_.JobRowCount());
                std::string typed = Out(pick(output_folders).c_str()) + "/" + pick(stems) + pick(typed_extensions);
                if (random() % 3 == 0) {
                    // A listed source's name as it is now, in another case under fold/.
                    const std::string opened =
                        SourceFileName(Job(static_cast<int>(random() % form_.JobRowCount()))->input_files[0]);
                    typed = moved.count(opened) ? moved[opened] : opened;
                    if (typed.rfind(root + "/fold/", 0) == 0)
                        typed = root + "/fold/" + QString::fromUtf8(QByteArray::fromStdString(typed.substr(root.size() + 6)))
                                                      .toUpper()
                                                      .toUtf8()
                                                      .toStdString();
                }
                Type(row, QFile::decodeName(QByteArray::fromStdString(typed)));
                EXPECT_TRUE(KeepsTheUsersText(Job(row)->output_filename, typed));
                check(("type " + typed).c_str());
            } else {
                // A listed source renamed, onto no name a row writes (a run
                // refuses that one).
                const int row = static_cast<int>(random() % form_.JobRowCount());
                const std::string opened = SourceFileName(Job(row)->input_files[0]);
                const std::string from = moved.count(opened) ? moved[opened] : opened;
                const size_t slash = from.find_last_of('/');
                const std::string to = from.substr(0, slash + 1) + pick(stems) + from.substr(from.find_last_of('.'));
                FileSet outputs;
                for (int r = 0; r < form_.JobRowCount(); ++r) outputs.Add(Job(r)->output_filename);
                if (SameFile(from, to) || QFile::exists(QFile::decodeName(QByteArray::fromStdString(to))) ||
                    FileKeyOf(to).folds || outputs.Holds(to))
                    continue;
                ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " to " << to;
                for (auto& [name, now] : moved)
                    if (now == from) now = to;
                moved[opened] = to;
                check(("rename " + from + " to " + to).c_str());
            }
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
