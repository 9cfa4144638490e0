// mail_window.h: the 发送邮件 window the main window opens after 每人一份, drawn with Win32 and
// driven by MailStep.
#pragma once

#include "app/mail_step.h"

#include <windows.h>

namespace app::win32 {

// Shows the 发送邮件 window for what `source` wrote over `owner`, and returns once it is closed;
// `owner` takes no input meanwhile, as under a modal dialog. The fields are remembered in `store`,
// the password in the system's keyring when the clerk asks for it. It checks at once on opening.
// A task still running when the clerk closes it is cancelled and waited for first.
void show_mail_window(HINSTANCE instance, HWND owner, const MailSource& source, SettingsStore* store);

}  // namespace app::win32
