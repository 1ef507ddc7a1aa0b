#pragma once
// KWin scripts over the session bus (KDE Plasma): what the keep-on-top backend and the desktop tests
// load and run.

#include <QString>

namespace quenlo {

// Loads the script file under pluginName and starts it. KWin numbers a new script by how many scripts
// are loaded and puts it on the bus under that number; after a script loaded before another has been
// unloaded, that number is the other's, and the new script gets no object of its own and never runs
// (KWin 5.27). Such a script is left loaded, to move the count on, and the file is loaded again under
// a further name until it gets a number of its own. Returns the name it runs under, empty if KWin did
// not take it.
QString RunKWinScript(const QString& file, const QString& pluginName);

// Unloads the script of that name; false if KWin has none.
bool UnloadKWinScript(const QString& pluginName);
// The same without waiting for KWin's answer, for a program on its way out.
void UnloadKWinScriptLater(const QString& pluginName);

} // namespace quenlo
