// The program's start path in one place: every seam through which the layers
// below reach the program's windows (dialogs, openers, senders, the shop's
// pages) is installed here, and the program and its start-path test both
// start through StartProgram, so a seam the program forgets is seen by a test.
#pragma once
#include <QStringList>

class CDrelmoApp;

namespace qb {

// Installs every seam of the program; app is the application object whose
// commands some of them call (the cart).
void installProgramSeams(CDrelmoApp &app);

// The seams, then the application's start-up with the arguments (without the
// program name). False: the program ends (the user has been told why). Run
// by root, the shop pages' browser engine is told to start without its
// sandbox (it would end the program otherwise).
bool startProgram(CDrelmoApp &app, const QStringList &args, bool show = true);

// The program's run: the start, then the application's event loop until the
// main window closes; the exit code. A quit from the wizard at the start ends
// the run there, the loop never entered.
int runProgram(CDrelmoApp &app, const QStringList &args);

} // namespace qb
