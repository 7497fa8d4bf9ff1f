// The compose editor's half of the bridge. It runs inside one function that the page calls at once,
// after the web channel's own script (pasted in front of it in the same element), so nothing leaks
// into the page's globals but window.ostrel.
//
// Messages to the program go over the web channel ("changed" with the editor's HTML, "state" with the
// formatting at the selection). The channel comes up a moment after the script runs; what is posted
// before that waits here, the latest of each name, and goes out as soon as it is up, followed by
// "ready" so that the program knows it can hand over a body.
var editor = document.getElementById('editor');
var themeStyle = document.getElementById('ostrel-theme');

// Puts a body into the editor. It is parsed in an element outside the document first, where nothing
// in it acts, and its refresh headers are dropped: put into the page they would navigate away from
// the editor (to about:blank, which no navigation check sees) and take the draft with them.
function putBody(html) {
    var holder = document.createElement('div');
    holder.innerHTML = html;
    var headers = holder.querySelectorAll('meta[http-equiv]');
    for (var i = 0; i < headers.length; ++i)
        headers[i].remove();
    editor.replaceChildren.apply(editor, Array.from(holder.childNodes));
}

// The body comes as the text of an attribute, never as markup of the page: whatever it holds, it can
// only become the editor's content.
var initialBody = editor.getAttribute('data-body');
editor.removeAttribute('data-body');
if (initialBody)
    putBody(initialBody);
document.execCommand('styleWithCSS', false, true);

var host = null;
var waiting = [];
var changeTimer = null;

function post(name, payload) {
    if (host) {
        host[name](payload);
        return;
    }
    waiting = waiting.filter(function (message) { return message[0] !== name; });
    waiting.push([name, payload]);
}

function scheduleChanged() {
    if (changeTimer !== null)
        clearTimeout(changeTimer);
    changeTimer = setTimeout(function () {
        changeTimer = null;
        post('changed', editor.innerHTML);
    }, 300);
}

function nodeAtSelection() {
    var selection = document.getSelection();
    if (!selection || !selection.anchorNode)
        return editor;
    var node = selection.anchorNode;
    return node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
}

function alignment() {
    if (document.queryCommandState('justifyCenter'))
        return 'center';
    if (document.queryCommandState('justifyRight'))
        return 'right';
    if (document.queryCommandState('justifyFull'))
        return 'justify';
    return 'left';
}

function report() {
    var node = nodeAtSelection();
    var family = '';
    var size = 0;
    if (node) {
        var style = window.getComputedStyle(node);
        family = (style.fontFamily.split(',')[0] || '').replace(/["']/g, '').trim();
        size = parseFloat(style.fontSize);
        if (!isFinite(size))
            size = 0;
    }
    post('state', {
        bold: document.queryCommandState('bold'),
        italic: document.queryCommandState('italic'),
        underline: document.queryCommandState('underline'),
        strike: document.queryCommandState('strikeThrough'),
        alignment: alignment(),
        family: family,
        size: size
    });
}

// The four formatting keys the editor claims for itself, so that they work the same in every compose
// window; everything else with Ctrl (select all, copy, paste, undo, Ctrl+Return) keeps its usual
// effect.
function shortcut(event) {
    if (!event.ctrlKey || event.metaKey || event.altKey)
        return;
    var key = (event.key || '').toLowerCase();
    var command = null;
    if (event.shiftKey)
        command = key === 'x' ? 'strikeThrough' : null;
    else
        command = { b: 'bold', i: 'italic', u: 'underline' }[key] || null;
    if (!command)
        return;
    event.preventDefault();
    document.execCommand(command, false, null);
    scheduleChanged();
    report();
}

function setFontSize(px) {
    editor.focus();
    // The sizes command knows only 1 to 7: tag the selection with the largest as a font element
    // (inline styles off, or it writes a keyword size on a span) and rewrite every such tag.
    document.execCommand('styleWithCSS', false, false);
    document.execCommand('fontSize', false, '7');
    document.execCommand('styleWithCSS', false, true);
    var tagged = editor.querySelectorAll('font[size="7"]');
    for (var i = 0; i < tagged.length; ++i) {
        var font = tagged[i];
        font.removeAttribute('size');
        font.style.fontSize = px + 'px';
        // Pasted text brings its own sizes, which would win over the one just chosen.
        var inner = font.querySelectorAll('[style*="font-size"]');
        for (var j = 0; j < inner.length; ++j)
            inner[j].style.fontSize = '';
    }
    scheduleChanged();
    report();
}

editor.addEventListener('input', scheduleChanged);
editor.addEventListener('keydown', shortcut);
editor.addEventListener('keyup', report);
editor.addEventListener('mouseup', report);
document.addEventListener('selectionchange', report);

window.ostrel = {
    exec: function (command, value) {
        editor.focus();
        document.execCommand(command, false, value === undefined ? null : value);
        scheduleChanged();
        report();
    },
    setFontSize: setFontSize,
    html: function () { return editor.innerHTML; },
    setBody: function (value) {
        putBody(value);
        scheduleChanged();
        report();
    },
    report: report,
    // The page's colours, in a style element of their own. They are plain colour values: the editing
    // engine compares the colours of text it moves with those around it and writes what differs into
    // the body, and a reference to a custom property never compares equal.
    setTheme: function (css) {
        themeStyle.textContent = String(css);
    },
    // Spelling checks on or off as the setting changes: the engine underlines again or drops its
    // underlines at once.
    setSpellcheck: function (on) {
        editor.spellcheck = on === true;
    },
    flush: function () { post('changed', editor.innerHTML); },
    focusStart: function () {
        editor.focus();
        var range = document.createRange();
        range.setStart(editor, 0);
        range.collapse(true);
        var selection = document.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        report();
    }
};

if (window.qt && window.qt.webChannelTransport) {
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
        host = channel.objects.bridge;
        var pending = waiting;
        waiting = [];
        pending.forEach(function (message) { host[message[0]](message[1]); });
        host.ready();
    });
}
