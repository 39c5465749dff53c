#pragma once

namespace quelto {

// The toolkit does some work only the first time a control of a kind is
// drawn: it reads the icon theme and loads the image loader for its
// symbolic icons (the arrows of spin buttons, drop-down lists and tabs).
// Done once while the program is idle after its window is up, the first
// dialog that has such controls opens as fast as the later ones.

// Does that work now, on the GUI thread; a second call costs next to nothing.
void warm_up_toolkit();
// The same, on the GUI thread's next idle turn.
void warm_up_toolkit_when_idle();

}  // namespace quelto
