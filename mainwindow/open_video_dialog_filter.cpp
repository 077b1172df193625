/*
 * Keeps the open dialog's filter as one "description|patterns|description|patterns" string and
 * turns it into Qt name filters. ParseDialogFilter splits the string into pairs. DialogNameFilters
 * rewrites every pattern with CaseInsensitivePattern and builds "description (patterns)".
 * NameFilterMatches reads those patterns back to test a file name. The functions share no state
 * and work only on the strings they are given.
 */
#include "mainwindow/open_video_dialog_filter.h"

#include <QRegularExpression>

// The items alternate between a description and a ';' list of patterns. An unpaired item at the
// end is dropped by ParseDialogFilter. A description may carry its own parentheses, because the
// generated list is appended after it and read last.
const char kOpenVideoDialogFilter[] =
    "All Supported Files|*.mpg;*.mpeg;*.mpa;*.dat;*.vob;*.wma;*.wmv;*.asf;*.wav;*.au;*.aiff;*.rm;*.ra;*.ram;*.rmvb;"
    "*.yuv;*.m4v;*.h261;*.h264;*.h261;*.ac3;*.nut;*.mp4;*.m4a;*.aac;*.ogg;*.mp3;*.mp2;*.mjpg;*.mjpeg;*.swf;*.mov;"
    "*.qt;*.dv;*.dif;*.avi;*.gif;*.3gp;*.3g2;*.psp|"
    "MPEG Files(*.mpg;*.mpeg;*.mpa;*.dat;*.vob)|*.mpg;*.mpeg;*.mpa;*.dat;*.vob|"
    "Windows Media Files(*.wma;*.wmv;*.asf)|*.wma;*.wmv;*.asf|"
    "Wav Files(*.wav;*.au;*.aiff)|*.wav;*.au;*.aiff|"
    "PSP Video Files(*.psp)|*.psp|"
    "Real Media Files(*.rm;*.ra;*.ram;*.rmvb)|*.rm;*.ra;*.ram;*.rmvb|"
    "Raw Video Files(*.yuv)|*.yuv|"
    "Raw MPEG4 Files(*.m4v)|*.m4v|"
    "Raw h264 Video Files(*.h261;*.h264)|*.h261;*.h264|"
    "Raw h261 Files(*.h261)|*.h261|"
    "Raw AC3 Files(*.ac3)|*.ac3|"
    "NUT Files(*.nut)|*.nut|"
    "MPEG-4 Files(*.mp4)|*.mp4|"
    "MPEG-4 Audio Files(*.m4a;*.mp4)|*.m4a;*.mp4|"
    "AAC Files(*.aac)|*.aac|"
    "OGG Vorbis Files(*.ogg)|*.ogg|"
    "MP3 Files(*.mp3)|*.mp3|"
    "MP2 Files(*.mp2)|*.mp2|"
    "MJPEG Video Files(*.mjpg;*.mjpeg)|*.mjpg;*.mjpeg|"
    "Macromedia Flash Files(*.swf)|*.swf|"
    "QuickTime Files(*.mov;*.qt)|*.mov;*.qt|"
    "DV Video Files(*.dv;*.dif)|*.dv;*.dif|"
    "AVI Files(*.avi)|*.avi|"
    "Animated GIF Files(*.gif)|*.gif|"
    "3GPP Files(*.3gp)|*.3gp;*.3g2|"
    "All Files(*.*)|*.*";

QList<DialogFilterEntry> ParseDialogFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<DialogFilterEntry> entries;
    // Pairs are taken from index 0 in steps of two. With 5 parts, i runs over 0 and 2 and part 4
    // is dropped. An empty filter splits into one empty part and gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries.append({parts[i], parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    return entries;
}

QString CaseInsensitivePattern(const QString& pattern)
{
    QString out;
    for (const QChar c : pattern) {
        // Only letters that have two distinct cases are bracketed. Digits, '*', '.' and caseless
        // letters pass unchanged, so "*.h264" becomes "*.[hH]264".
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

QStringList DialogNameFilters(const QString& filter)
{
    QStringList filters;
    for (const DialogFilterEntry& entry : ParseDialogFilter(filter)) {
        QStringList patterns;
        for (const QString& p : entry.patterns) {
            // "*.*" is every file on Linux too, also names without a point.
            patterns.append(p == QLatin1String("*.*") ? QStringLiteral("*") : CaseInsensitivePattern(p));
        }
        // The same pattern written twice in one entry appears once in the result.
        patterns.removeDuplicates();
        // For example, "AVI Files(*.avi)" with "*.avi" gives "AVI Files(*.avi) (*.[aA][vV][iI])".
        filters.append(entry.description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

bool NameFilterMatches(const QString& name_filter, const QString& file_name)
{
    // The patterns are the last parenthesised part, as the file dialog reads them.
    const qsizetype open = name_filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = name_filter.lastIndexOf(QLatin1Char(')'));
    // If there is no '(', or the last ')' comes before the last '(', there is no pattern list and
    // nothing matches.
    if (open < 0 || close < open) return false;
    const QStringList patterns =
        name_filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& p : patterns) {
        // The wildcard is anchored to the whole name. The brackets made by CaseInsensitivePattern
        // act as character classes, and "*" matches any name.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p));
        if (re.match(file_name).hasMatch()) return true;
    }
    return false;
}
