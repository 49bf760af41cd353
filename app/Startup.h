#pragma once

class TApplication;
class TDBExpressConnection;
class TForm2;

// The program's start-up, step by step, so that a program without windows can
// run the same steps as the window program:
//   1. module-level state at its start values (static initialisation)
//   2. the application object            -> TApplication + Initialize()
//   3. the connection module             -> CreateConnectionModule
//   4. the main window                   -> CreateMainWindow
//   5. the hidden progress window        -> CreateProgressWindow
//   6. the message loop                  -> TApplication::Run
//   7. the owned objects destroyed, the configuration written back
//                                        -> TApplication::Run's end, or its destructor
namespace Startup {

// Creates `DBExpressConnection`, owned by the application. A failure of its
// creation handler (the configuration store) is shown in the application's
// error box and creation goes on: the module then keeps its stored settings.
TDBExpressConnection* CreateConnectionModule(TApplication& application);

// Creates `Form2`, owned by the application; being the first window, it
// becomes the main form.
TForm2* CreateMainWindow(TApplication& application);

// Creates the hidden start-up progress window `FProgress`, owned by the
// application; it is the shared progress window until the first wait window.
void CreateProgressWindow(TApplication& application);

// Steps 2 to 7 on the QApplication the caller made; returns the loop's result.
int RunWindowProgram();

} // namespace Startup
