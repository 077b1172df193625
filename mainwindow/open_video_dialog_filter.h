// The open dialog's filter: the list of description and pattern pairs the
// window offers, and its translation into Qt name filters whose patterns
// match extensions without regard to case (Linux names are case-sensitive,
// sources named "CLIP.MPG" must still show). UI thread.
#pragma once

#include <QString>
#include <QStringList>

extern const char kOpenVideoDialogFilter[];

struct DialogFilterEntry {
    QString description;
    QStringList patterns;  // as written in the filter: "*.mpg"
};

// Splits "desc|pat;pat|desc|pat" into entries (a trailing odd item is ignored).
QList<DialogFilterEntry> ParseDialogFilter(const QString& filter);

// "*.mpg" -> "*.[mM][pP][gG]": letters match either case.
QString CaseInsensitivePattern(const QString& pattern);

// One Qt name filter per entry: "description (pattern pattern ...)".
QStringList DialogNameFilters(const QString& filter);

// Whether a file name is shown under a Qt name filter made above.
bool NameFilterMatches(const QString& name_filter, const QString& file_name);
