// The offline download of recent mail. Not yet part of the model: the switch in the settings is kept,
// and nothing is downloaded.
#include "model/MailModel.h"

namespace ostrel {

void MailModel::syncOfflineCache()
{
}

} // namespace ostrel
