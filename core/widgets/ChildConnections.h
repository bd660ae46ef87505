#pragma once
// A derived window that connects its own fields' signals to its own members
// calls disconnectFromChildren(*this) first in its destructor. The base
// destructors still run after it: ~QDialog and ~QWidget hide the window, the
// focused field loses the focus and announces its edit (editingFinished, a
// number field's valueChanged), and a connection made with a member function
// or with the window as a functor's context would then call into the part of
// the window already destroyed.
//
// Cuts every connection from any descendant of `receiver` to `receiver`
// itself: its slots and the functors it is the context of. Connections to
// other receivers and the receiver's own signals are kept. GUI thread only.

class QObject;

void disconnectFromChildren(QObject& receiver);
