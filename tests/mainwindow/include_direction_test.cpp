// The window's folders depend one way: the form includes its parts and its
// option pages, which include the controls, dialogs and skins, never the
// other way round.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kWindowDir = QStringLiteral(KIVO_SOURCE_DIR "/mainwindow");

// The project includes of one source file, as written ("mainwindow/x.h").
QStringList ProjectIncludes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {QStringLiteral("<unreadable>")};
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                            QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = include.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

bool IsTopLevelWindowHeader(const QString& name)
{
    return name.startsWith(QStringLiteral("mainwindow/")) && name.count(QLatin1Char('/')) == 1;
}

// The option pages are built of the controls, not the other way round.
bool IsOptionPagesHeader(const QString& name) { return name.startsWith(QStringLiteral("mainwindow/options/")); }

TEST(IncludeDirectionTest, ControlsDialogsAndSkinsIncludeNothingOfTheFormItsPartsOrItsPages)
{
    int files = 0;
    for (const char* folder : {"widgets", "dialogs", "skins"}) {
        QDirIterator it(kWindowDir + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            for (const QString& name : ProjectIncludes(path))
                EXPECT_FALSE(IsTopLevelWindowHeader(name) || IsOptionPagesHeader(name))
                    << path.toStdString() << " includes " << name.toStdString();
        }
    }
    EXPECT_GT(files, 0) << "no sources under " << kWindowDir.toStdString();
}

TEST(IncludeDirectionTest, NoPartHeaderIncludesTheForm)
{
    const QStringList headers = QDir(kWindowDir).entryList({QStringLiteral("*.h")}, QDir::Files);
    ASSERT_FALSE(headers.isEmpty()) << "no headers under " << kWindowDir.toStdString();
    for (const QString& header : headers)
        EXPECT_FALSE(ProjectIncludes(kWindowDir + QLatin1Char('/') + header)
                         .contains(QStringLiteral("mainwindow/kivo_video_form.h")))
            << header.toStdString() << " includes the form's header";
}

}  // namespace
