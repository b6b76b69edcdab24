#include "game/reply_input.h"

namespace tarvo {

void AwaitReply() {}
void AwaitClick() {}
void ShowPlayPrompt() {}
void ConfirmQuit() {}
void OfferRepeat() {}
void AskPlayAgain() {}

}  // namespace tarvo
