#pragma once
// The messages that any program on the desktop can post or send to another program's windows and
// whose default handling would end a window: none of them may end the form's window, the timer's
// message-only window, or the ticks. The cases of every test that sends them from outside.

#include <windows.h>

namespace outside {

enum class Target { TimerWindow, FormWindow };

struct Message {
  const char* what;
  Target target;
  UINT message;
};

inline constexpr Message kMessages[] = {
    {"WM_CLOSE to the timer's window", Target::TimerWindow, WM_CLOSE},
    {"WM_DESTROY to the timer's window", Target::TimerWindow, WM_DESTROY},
    {"WM_NCDESTROY to the timer's window", Target::TimerWindow, WM_NCDESTROY},
    {"WM_DESTROY to the form's window", Target::FormWindow, WM_DESTROY},
    {"WM_NCDESTROY to the form's window", Target::FormWindow, WM_NCDESTROY},
};

}  // namespace outside
