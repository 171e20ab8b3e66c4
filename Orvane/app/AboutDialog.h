#pragma once

// The standard About panel: the icon, the name, the version. One, kept, not modal.
namespace AboutDialog {
void showShared();
}
