/*
 * Holds the one activity record in a static built at first use.
 */
#include "model/AppActivity.h"

namespace ostrel {

AppActivity &AppActivity::shared()
{
    static AppActivity activity;
    return activity;
}

} // namespace ostrel
