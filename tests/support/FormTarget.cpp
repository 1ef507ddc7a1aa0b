// quenlo_form_target: a small form to type into in desktop tests and benches. It shows one window with
// text fields (six unless --fields N says otherwise) and is driven through stdin, one command a line:
//   dump    prints {"focus":F,"fields":["...",...]}: F is the 1-based field with the focus (0: none)
//   clear   empties every field and puts the focus into field 1; prints "ok"
//   quit    ends the program (so does closing stdin)
// Once the window is shown and field 1 has the keyboard focus it prints "ready <X window id>". Fields
// are multi-line: Return types a line break, Tab moves to the next field. Options: --title TEXT, and
// --kinds K,K,... to make field n a single-line field that keeps something else than was typed, as real
// forms do: "upper" upper-cases, "max5" keeps 5 characters, "noletters" refuses letters, "password"
// hides what it holds ("text", or nothing, keeps the multi-line field).
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

class FormTarget : public QWidget {
public:
    FormTarget(int fieldCount, const QStringList& kinds) {
        auto* layout = new QVBoxLayout(this);
        for (int i = 0; i < fieldCount; ++i) {
            QWidget* field = MakeField(i < kinds.size() ? kinds[i] : QString());
            field->setObjectName(QStringLiteral("field%1").arg(i + 1));
            layout->addWidget(field);
            fields_ << field;
        }
        resize(420, 60 * fieldCount);
    }

    void Command(const QByteArray& line) {
        if (line == "dump")
            Print(QJsonDocument(Dump()).toJson(QJsonDocument::Compact));
        else if (line == "clear")
            Clear();
        else if (line == "quit")
            QApplication::quit();
        else
            Print("error unknown command " + line);
    }

    void AnnounceWhenFocused() {
        if (isActiveWindow() && fields_.first()->hasFocus()) {
            Print("ready " + QByteArray::number(qulonglong(winId())));
            return;
        }
        Activate();
        fields_.first()->setFocus();
        QTimer::singleShot(20, this, [this] { AnnounceWhenFocused(); });
    }

private:
    QWidget* MakeField(const QString& kind) {
        if (kind.isEmpty() || kind == QLatin1String("text")) {
            auto* field = new QPlainTextEdit(this);
            field->setTabChangesFocus(true);
            field->setFixedHeight(40);
            return field;
        }
        auto* field = new QLineEdit(this);
        field->setAccessibleName(kind);
        if (kind == QLatin1String("upper")) {
            connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
                const int at = field->cursorPosition();
                field->setText(text.toUpper());
                field->setCursorPosition(at);
            });
        } else if (kind == QLatin1String("max5")) {
            field->setMaxLength(5);
        } else if (kind == QLatin1String("noletters")) {
            field->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\p{L}]*")), field));
        } else if (kind == QLatin1String("password")) {
            field->setEchoMode(QLineEdit::Password);
        }
        return field;
    }

    static QString TextOf(const QWidget* field) {
        if (const auto* line = qobject_cast<const QLineEdit*>(field))
            return line->text();
        return static_cast<const QPlainTextEdit*>(field)->toPlainText();
    }

    QJsonObject Dump() const {
        QJsonArray texts;
        int focus = 0;
        for (int i = 0; i < fields_.size(); ++i) {
            texts.append(TextOf(fields_[i]));
            if (fields_[i]->hasFocus())
                focus = i + 1;
        }
        return QJsonObject{{QStringLiteral("focus"), focus}, {QStringLiteral("fields"), texts}};
    }

    // Asks the window manager for the focus as a pager would, which it grants more readily than a new
    // window's own request.
    void Activate() {
        activateWindow();
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return;
        xcb_connection_t* c = x11->connection();
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
        if (!atom)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(winId());
        event.type = atom->atom;
        event.data.data32[0] = 2; // source: pager
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        // Window managers also hold back the focus from a new window for a while after recent input
        // (typing just went to another window); a test form takes it directly once it is mapped.
        if (windowHandle() && windowHandle()->isExposed())
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(winId()), XCB_CURRENT_TIME);
        xcb_flush(c);
        free(atom);
    }

    void Clear() {
        for (QWidget* field : fields_) {
            if (auto* line = qobject_cast<QLineEdit*>(field))
                line->clear();
            else
                static_cast<QPlainTextEdit*>(field)->clear();
        }
        Activate();
        fields_.first()->setFocus();
        Print("ok");
    }

    static void Print(const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    QList<QWidget*> fields_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption fieldsOption(QStringLiteral("fields"), QStringLiteral("Number of fields."), QStringLiteral("N"),
                                    QStringLiteral("6"));
    QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("TEXT"),
                                   QStringLiteral("Form target"));
    QCommandLineOption kindsOption(QStringLiteral("kinds"), QStringLiteral("Kinds of the fields, by position."),
                                   QStringLiteral("K,K,..."));
    parser.addOptions({fieldsOption, titleOption, kindsOption});
    parser.addHelpOption();
    parser.process(app);

    FormTarget form(std::max(1, parser.value(fieldsOption).toInt()),
                    parser.value(kindsOption).split(QLatin1Char(','), Qt::SkipEmptyParts));
    form.setWindowTitle(parser.value(titleOption));
    form.show();
    form.AnnounceWhenFocused();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
        char buf[4096];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buf, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            form.Command(line);
        }
    });
    return app.exec();
}
