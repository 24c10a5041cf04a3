#pragma once
// A result as the player shows it: its message box (texts/ResultMessage.h says what
// it holds), owned by the main window, when the result has one.
#include "media/Result.h"

// A failure's box, or the warning of a successful result; nothing when there is none.
void ShowResult(const Result& result);
