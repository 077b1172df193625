/*
 * Turns whether a run exists and its two request flags into button states.
 */
#include "mainwindow/convert_button_states.h"

ConvertButtonStates ComputeConvertButtonStates(bool has_thread, bool pause_requested, bool stop_requested)
{
    if (!has_thread) return {true, false, false};
    return {pause_requested, !pause_requested, !stop_requested};
}
