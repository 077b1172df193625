// A long job list and the process's limit of open files: every row holds its
// source open. After the start-up's raise a list longer than the soft limit
// fits. Where descriptors do run out, adding says why the rest were not added
// (once, not once per file) and a run that finds none to spare ends each job
// with the reason, never hangs. Tiny links of one clip keep it cheap.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "form_fixture.h"
#include "held_descriptors.h"
#include "platform/open_file_limit.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunWaitMs = 120000;

// The soft limit of open files lowered for a scope, then put back.
class LoweredFileLimit {
public:
    explicit LoweredFileLimit(long soft)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(soft);
        ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredFileLimit() { Restore(); }
    void Restore() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

class ManyFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const std::string clip = Path("clip.avi");
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=0.3 "
                                 "-c:v mpeg4 '" + clip + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // count hard links of the clip, named in order.
    QStringList Links(int first, int count) const
    {
        QStringList names;
        for (int i = first; i < first + count; ++i) {
            const std::string name = Path("clip" + std::to_string(10000 + i) + ".avi");
            std::error_code ec;
            fs::create_hard_link(Path("clip.avi"), name, ec);
            if (ec) fs::copy_file(Path("clip.avi"), name);
            names << QString::fromStdString(name);
        }
        return names;
    }

    bool RunToEnd()
    {
        form_.ConvertBtnClick();
        return QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs);
    }

    // Checks the first rows only, each writing into the scratch folder.
    void CheckOnly(int rows)
    {
        for (int i = 0; i < form_.JobRowCount(); ++i) {
            form_.JobRow(i)->setCheckState(0, i < rows ? Qt::Checked : Qt::Unchecked);
            if (i >= rows) continue;
            ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
            const std::string out = Path("out" + std::to_string(i) + "." + fs::path(job->output_filename).extension().string().substr(1));
            ASSERT_TRUE(JobCopyText(job->output_filename, out.c_str()));
            form_.UpdateJobRow(job);
        }
    }

    QTemporaryDir dir_;
    TestVideoForm form_;
};

TEST_F(ManyFilesTest, OutOfDescriptorsAddingSaysSoOnceARunFailsWithTheReasonAndAllIsWellOnceTheyAreBack)
{
#ifdef __SANITIZE_ADDRESS__
    // UBSan tests a virtual call's object through a pipe of its own, which a
    // process with no descriptor to spare cannot open: it reports every such
    // call as one on a broken object.
    GTEST_SKIP() << "the sanitizer's type checks need descriptors of their own";
#endif
    constexpr int kSpare = 60, kFiles = 100;
    const QStringList files = Links(0, kFiles);
    LoweredFileLimit limit(HeldDescriptors().LimitLeaving(kSpare));
    ASSERT_TRUE(limit.Ok());

    form_.dialog_files = files;
    form_.NewBtnClick();
    const int rows = form_.JobRowCount();
    EXPECT_GT(rows, kSpare / 2);
    EXPECT_LT(rows, kFiles);
    // The file that found no descriptor says so, and one message tells of
    // it and the rest, which were not tried.
    ASSERT_EQ(form_.presenter.shown.size(), 2u);
    EXPECT_EQ(form_.presenter.shown[0].text, "Failed to open video file!");
    const std::string told = form_.presenter.shown[1].text;
    EXPECT_EQ(told.rfind("Too many files are open", 0), 0u) << told;
    EXPECT_NE(told.find(": " + std::to_string(kFiles - rows) + " of the chosen files were not added"),
              std::string::npos)
        << told;

    // No descriptor to spare: each job ends with its failure, and the run ends.
    CheckOnly(3);
    ASSERT_TRUE(RunToEnd());
    for (int i = 0; i < 3; ++i) {
        ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
        EXPECT_EQ(job->result_code, kResultCannotOpenOutput);
        EXPECT_NE(GetRunFailureText(job).find("Too many open files"), std::string::npos) << GetRunFailureText(job);
    }

    // With the limit back, the rest of the files are added and convert.
    limit.Restore();
    form_.presenter.shown.clear();
    form_.dialog_files = files.mid(rows);
    form_.NewBtnClick();
    EXPECT_EQ(form_.JobRowCount(), kFiles);
    EXPECT_TRUE(form_.presenter.shown.empty());
    CheckOnly(3);
    ASSERT_TRUE(RunToEnd());
    for (int i = 0; i < 3; ++i) {
        ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
        EXPECT_EQ(job->result_code, 0) << GetRunFailureText(job);
    }
}

// The start-up takes the hard limit: a list longer than the soft limit
// allows gives a row for every file.
TEST_F(ManyFilesTest, AfterTheStartUpsRaiseEveryFileGetsItsRow)
{
    constexpr int kSpare = 60, kFiles = 100;
    const QStringList files = Links(0, kFiles);
    LoweredFileLimit limit(HeldDescriptors().LimitLeaving(kSpare));
    ASSERT_TRUE(limit.Ok());
    if (RaiseOpenFileLimit() < HeldDescriptors().Count() + kFiles + kSpare)
        GTEST_SKIP() << "the hard limit of open files is too low to show it";

    form_.dialog_files = files;
    form_.NewBtnClick();
    EXPECT_EQ(form_.JobRowCount(), kFiles);
    EXPECT_TRUE(form_.presenter.shown.empty());
}

}  // namespace
