// Test programs link the web parts (ostrel_web) rather than load the web module: WebComponents takes
// their entry point from here, before main().

#include "ui/message/WebComponents.h"

extern "C" const ostrel::WebComponentFactories *ostrel_web_components();

namespace {

[[maybe_unused]] const bool linkedWebComponentsHandedOver
    = (ostrel::WebComponents::useLinked(ostrel_web_components), true);

} // namespace
