// The desktop around the program: where the user's documents go, which
// picture editor to offer, starting another program, opening an address in
// the browser. Model and window code ask here instead of looking up paths or
// program names themselves. Programs are started with an argument list, never
// through a shell, so no argument is ever read as a command.
//
// The system implementation is the default; tests install their own to see
// what would be started without starting it. User-interface thread only.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qb {

class Desktop {
public:
    virtual ~Desktop() = default;
    // The user's documents folder (XDG), else the home folder. Not created.
    virtual QString documentsFolder() const;
    // The external picture editor: the first of gimp, krita and pinta found on
    // the search path, else "xdg-open" (the desktop's default program).
    virtual QString pictureEditor() const;
    // Starts program detached with these arguments; false when it cannot start.
    // The profile's writes still in memory go to disk first: the program may
    // read them (the launcher and the designer share settings).
    bool startProgram(const QString &program, const QStringList &arguments);
    // Opens a web address or a local file (file: URL) in the desktop's browser
    // or default program; false when nothing took it.
    virtual bool openAddress(const QUrl &address);

protected:
    // The start itself, once the settings are on disk.
    virtual bool launch(const QString &program, const QStringList &arguments);
};

// The installed desktop, else the system one.
Desktop &desktop();
// Installs desktop (not owned; it must outlive its use); nullptr restores the system one.
void setDesktop(Desktop *desktop);

} // namespace qb
