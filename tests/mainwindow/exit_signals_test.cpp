// SIGTERM, SIGHUP and SIGINT end the window as "Exit" does: a run stops and
// its temporary output is put in place or removed exactly as after "Exit".
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstring>

#include "engine/job/job.h"
#include "form_fixture.h"
#include "platform/qt_exit_signals.h"

namespace {

constexpr int kWaitMs = 120000;

struct RunEnd {
    QStringList files;  // what the output folder holds, hidden files included
    int result_code = -1;
};

// Converts a 40 s film into folder and ends the program with end_program
// once the run has written its temporary file.
RunEnd StopRunBy(const QString& folder, const std::function<void(TestVideoForm&)>& end_program)
{
    RunEnd end;
    TestVideoForm form;
    QtExitSignals exit_signals([&form](int) { form.ExitOnSignal(); });
    std::strcpy(form.DefaultOutputFolder.get(), QFile::encodeName(folder).constData());
    form.dialog_files = {Media("red_tone_40s.mkv")};
    form.NewBtnClick();
    EXPECT_EQ(form.JobRowCount(), 1);
    if (form.JobRowCount() != 1) return end;
    form.ConvertBtnClick();
    const QDir dir(folder);
    const QStringList temporary = {QStringLiteral(".*.kivo-*")};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !dir.entryList(temporary, QDir::Files | QDir::Hidden).isEmpty(); }, kWaitMs));
    EXPECT_NE(form.ConverterThread(), nullptr) << "the run is still going";

    end_program(form);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.closes_accepted == 1; }, kWaitMs));
    EXPECT_EQ(form.ConverterThread(), nullptr);
    end.files = dir.entryList(QDir::Files | QDir::Hidden);
    end.result_code = form.JobOfRow(form.JobRow(0))->result_code;
    return end;
}

TEST(ExitSignalsTest, AnExitSignalDuringARunLeavesTheOutputFolderAsExitDoes)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("exit"));
    const RunEnd by_exit = StopRunBy(dir.filePath(QStringLiteral("exit")), [](TestVideoForm& form) {
        form.Exit1Click();
    });
    EXPECT_EQ(by_exit.result_code, 30) << "stopped";
    for (const QString& name : by_exit.files) EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();

    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const QString folder = dir.filePath(QStringLiteral("signal%1").arg(signal));
        QDir(dir.path()).mkpath(folder);
        const RunEnd by_signal = StopRunBy(folder, [signal](TestVideoForm&) { kill(getpid(), signal); });
        EXPECT_EQ(by_signal.files, by_exit.files);
        EXPECT_EQ(by_signal.result_code, by_exit.result_code);
    }
}

TEST(ExitSignalsTest, AnExitSignalCancelsAnOpenDialogAndClosesTheWindow)
{
    TestVideoForm form;
    QtExitSignals exit_signals([&form](int) { form.ExitOnSignal(); });
    QDialog dialog(&form);
    dialog.setModal(true);
    QTimer::singleShot(50, [] { kill(getpid(), SIGTERM); });
    // Should the signal not reach the dialog, it closes much later and the
    // test fails rather than hangs.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.closes_accepted == 1; }, 5000));
}

}  // namespace
