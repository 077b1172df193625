// The column numbers of the job list, shared by the rows' texts and the
// Status cell. Plain constants, used on the UI thread.
#pragma once

// "Status" keeps number 6 wherever it shows.
enum JobColumn : int {
    kNameColumn = 0,
    kTypeColumn = 1,
    kTargetColumn = 2,
    kDurationColumn = 3,
    kSizeColumn = 4,
    kOutputFileColumn = 5,
    kStatusColumn = 6,
    kJobColumnCount = 7,
};
