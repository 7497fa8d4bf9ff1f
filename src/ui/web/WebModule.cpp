// The web module's entry point (WebComponents resolves it when it loads the module; test programs
// link this folder and hand it over themselves).

#include "ui/compose/RichTextController.h"
#include "ui/message/WebComponents.h"
#include "ui/web/HTMLMessageView.h"
#include "ui/web/MessageScheme.h"
#include "ui/web/SpellingDictionaries.h"
#include "ui/web/WebComposeEditor.h"

namespace {

ostrel::MessageBodyView *makeMessageView(QWidget *parent)
{
    return new ostrel::WebMessageBodyView(parent);
}

ostrel::ComposeEditor *makeComposeEditor(ostrel::RichTextController &controller, const QString &html,
    const ostrel::ComposeEditorOptions &options, QWidget *parent)
{
    return new ostrel::WebComposeEditor(controller, html, options, parent);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const ostrel::WebComponentFactories *ostrel_web_components()
{
    static const ostrel::WebComponentFactories factories = [] {
        // Before the engine starts, which it does with the first profile or page: the message pages'
        // scheme, and where the spelling dictionaries are.
        ostrel::MessageScheme::registerScheme();
        ostrel::SpellingDictionaries::locate();
        return ostrel::WebComponentFactories { makeMessageView, makeComposeEditor,
            [] { ostrel::WebComposeEditor::startEngine(); }, [] { ostrel::WebComposeEditor::warmUp(); } };
    }();
    return &factories;
}
