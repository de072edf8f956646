#pragma once

// Keeps the program's windows painted while a wait of the worker helper holds the UI thread (a
// window's end, or a change of user, waiting for a worker to finish its request): without it the
// windows stay blank and the desktop offers to kill the program. Installed once, after the
// application object is made and before the first window opens.
namespace PinturaNaEspera {

void instalar();

} // namespace PinturaNaEspera
