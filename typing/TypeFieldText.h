#pragma once
// TypeFieldText: turns the text of one cell into a key sequence that types exactly that text and hands
// it to the sender.

#include "typing/KeySender.h"

#include <QString>

namespace quenlo {

// Encodes text in place (the argument holds the key sequence afterwards) and queues it on sender without
// waiting for the keys to go out. The result is the sender's answer to the send.
KeyResult TypeFieldText(QString& text, KeySender& sender);

} // namespace quenlo
