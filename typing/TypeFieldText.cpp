/*
 * Encodes a cell's text so that its reserved characters are typed literally.
 */
#include "typing/TypeFieldText.h"

#include "typing/KeySequence.h"

namespace quenlo {

KeyResult TypeFieldText(QString& text, KeySender& sender) {
    text = EncodeKeySequence(text);
    return sender.Send(text);
}

} // namespace quenlo
