/*
 * Checks how the open-video dialog's filter string splits into name filters: how many there are
 * and in what order, the per-letter case pattern made from a glob, and which file names each
 * filter shows. The parameterised suite rebuilds the list for every case and indexes it by
 * MatchCase::filter. The indices in kMatchCases therefore depend on the order that the first test
 * pins down.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "mainwindow/open_video_dialog_filter.h"

namespace {

TEST(OpenVideoDialogFilterTest, OffersEveryEntryWithAllSupportedFirst)
{
    const QStringList filters = DialogNameFilters(QString::fromLatin1(kOpenVideoDialogFilter));
    // There are 26 entries, with "All Supported Files" at index 0 and the catch-all "All Files"
    // last, at index 25.
    ASSERT_EQ(filters.size(), 26);
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("All Supported Files (")));
    EXPECT_TRUE(filters.last().startsWith(QStringLiteral("All Files(*.*) (")));
    EXPECT_TRUE(filters[1].startsWith(QStringLiteral("MPEG Files(*.mpg;*.mpeg;*.mpa;*.dat;*.vob) (")));
}

TEST(OpenVideoDialogFilterTest, LettersMatchEitherCase)
{
    // Each letter becomes a bracket of its lower and upper form, while "*", "." and the digit stay
    // as they are, so "*.3gp" gives "*.3[gG][pP]".
    EXPECT_EQ(CaseInsensitivePattern(QStringLiteral("*.3gp")), QStringLiteral("*.3[gG][pP]"));
}

struct MatchCase {
    int filter;  // index among the dialog's filters
    const char* file;
    bool shown;
};

// Labels each parameter with its filter index and file name, so a failing case is reported
// readably.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) { return os << c.filter << " " << c.file; }

// "mpg", which has no dot, and "video.mpg.part", whose last extension is not listed, are hidden
// even under the supported-files filter. "README" has no extension and is shown only through the
// catch-all at index 25.
const MatchCase kMatchCases[] = {
    {0, "clip.mpg", true},   {0, "CLIP.MPG", true},       {0, "Holiday.Mp4", true},
    {0, "notes.txt", false}, {0, "mpg", false},           {0, "video.mpg.part", false},
    {0, "a.3G2", true},      {1, "x.VOB", true},          {1, "x.mp4", false},
    {25, "README", true},    {25, "archive.tar.gz", true}, {13, "a.M4A", true},
};

class DialogFilterMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DialogFilterMatchTest, ShowsFilesByExtensionWithoutCase)
{
    const MatchCase& c = GetParam();
    const QStringList filters = DialogNameFilters(QString::fromLatin1(kOpenVideoDialogFilter));
    EXPECT_EQ(NameFilterMatches(filters[c.filter], QString::fromLatin1(c.file)), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogFilterMatchTest, ::testing::ValuesIn(kMatchCases));

}  // namespace
