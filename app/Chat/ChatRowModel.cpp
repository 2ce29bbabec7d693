#include "app/Chat/ChatRowModel.hpp"

#include <algorithm>
#include <utility>


#include "app/Chat/BubblePillProvider.hpp"
#include "app/Chat/Pane/TranscriptSpacing.hpp"
#include "app/Chat/Rows/MarkdownCache.hpp"
#include "app/Chat/Rows/PermissionLook.hpp"
#include "app/Chat/Rows/ToolLineLook.hpp"
#include "app/Composer/InlinePills.hpp"
#include "app/Look/Theme.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace {

QString plain(const std::string& text) { return QString::fromStdString(OutsideText::plain(text)); }

// Prose split at its last blank line: {what stands before it with one of the two breaks, the
// paragraph after it}.
std::pair<QString, QString> paragraphs(const QString& text) {
    const qsizetype blank = text.lastIndexOf(QLatin1String("\n\n"));
    if (blank < 0) {
        return {QString(), text};
    }
    return {text.left(blank + 1), text.mid(blank + 2)};
}

QVariantMap line(const RowGlyph& glyph, const std::string& label, const std::string& text, const std::string& help) {
    return {{"symbol", QString::fromStdString(glyph.symbol)},
            {"color", ChatRowModel::color(glyph.tone)},
            {"label", QString::fromStdString(label)},
            {"text", plain(text)},
            {"help", plain(help)}};
}

QString escapedLine(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QLatin1String("<br />"));
    return out;
}

// The bubble's text with its pills, as rich text: the text escaped, each pill an image.
QString bubble(const InlinePills::Content& content) {
    QString out = QStringLiteral("<p style=\"margin:0; white-space:pre-wrap;\">");
    for (const InlinePills::Segment& segment : content.segments) {
        const QString text = QString::fromStdString(segment.text);
        if (!segment.isPill()) {
            out += escapedLine(text);
            continue;
        }
        const QString symbol = QString::fromStdString(segment.symbol);
        const TokenPill::Drawing drawing = InlinePills::pill(text, symbol);
        const QSizeF size = drawing.size();
        // One arg() call: its arguments are never read for further markers.
        out += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align: middle;\" />")
                   .arg(BubblePillProvider::source(symbol, text).toHtmlEscaped(), QString::number(qRound(size.width())),
                        QString::number(qRound(size.height())));
    }
    out += QLatin1String("</p>");
    return out;
}

// The bubble's text read back with its pills; text and titles in their plain form.
InlinePills::Content pills(const AgentRow::Kind::User& user) {
    std::vector<std::string> titles;
    titles.reserve(user.references.size());
    for (const std::string& title : user.references) {
        titles.push_back(OutsideText::plain(title));
    }
    return InlinePills::text(OutsideText::plain(user.text), titles);
}

QString caption(const std::vector<std::string>& unnamed) {
    if (unnamed.empty()) {
        return {};
    }
    std::string out = "with ";
    for (std::size_t index = 0; index < unnamed.size(); ++index) {
        out += (index > 0 ? ", " : "") + unnamed[index];
    }
    return plain(out);
}

QVariantList sections(const agent::QuestionRequest& request) {
    QVariantList out;
    for (const auto& question : request.questions) {
        QVariantList options;
        for (const auto& option : question.options) {
            options.append(QVariantMap{{"label", plain(option.label)}, {"description", plain(option.description)}});
        }
        out.append(QVariantMap{{"question", plain(question.question)},
                               {"header", plain(question.header)},
                               {"options", options},
                               {"multiSelect", question.multiSelect},
                               {"showsTyped", QuestionForm::showsTyped(question)},
                               {"fieldName", plain(QuestionForm::fieldName(question))}});
    }
    return out;
}

} // namespace

ChatRowModel::ChatRowModel(const ChatRows& rows, QObject* parent)
    : QAbstractListModel(parent), rows_(rows), shown_(static_cast<int>(rows.size())) {
    shapes_.reserve(rows.size());
    for (const AgentRow& row : rows.rows()) {
        shapes_.push_back(shapeOf(row));
    }
}

ChatRowModel::Shape ChatRowModel::shapeOf(const AgentRow& row) {
    const auto* text = row.kind.as<AgentRow::Kind::Text>();
    if (text != nullptr && text->streaming) {
        return {Kind::text, true, paragraphs(plain(text->text)).first};
    }
    return {kindOf(row.kind), false, {}};
}

QList<int> ChatRowModel::rolesOf(Kind kind) {
    switch (kind) {
    case Kind::user:
        return {Qt::DisplayRole, textRole, bubbleRole, captionRole};
    case Kind::text:
        return {Qt::DisplayRole, textRole, settledRole, tailRole, streamingRole, proseRole};
    case Kind::tool:
        return {toolNameRole, summaryRole,  inputRole,      resultRole,     resultTitleRole,
                glyphRole,    glyphColorRole, expandableRole, expandedRole};
    case Kind::permission:
        return {requestIDRole, toolNameRole, titleRole, requestTextRole, descriptionRole, answeredRole, linesRole,
                gapRole};
    case Kind::question:
        return {requestIDRole, titleRole, answeredRole, sectionsRole, formRole, declineHelpRole, linesRole, gapRole};
    case Kind::notice:
        return {Qt::DisplayRole, textRole, detailRole, fixCommandRole, fixTerminalRole};
    case Kind::builds:
        return {packagesRole};
    case Kind::footer:
        return {Qt::DisplayRole, textRole, detailRole, failedRole, fixCommandRole, fixTerminalRole};
    }
    return {};
}

QColor ChatRowModel::color(RowGlyph::Tone tone) {
    switch (tone) {
    case RowGlyph::Tone::amber:
        return Theme::amber();
    case RowGlyph::Tone::green:
        return Theme::greenText();
    case RowGlyph::Tone::fail:
        return Theme::failText();
    case RowGlyph::Tone::quaternary:
        return Theme::textQuaternary();
    }
    return Theme::textQuaternary();
}

void ChatRowModel::setRoot(std::string root) {
    root_ = std::move(root);
    if (shown_ > 0) {
        emit dataChanged(index(0), index(shown_ - 1), {requestTextRole, linesRole});
    }
}

void ChatRowModel::setAgentName(std::string name) {
    agentName_ = std::move(name);
    if (shown_ > 0) {
        emit dataChanged(index(0), index(shown_ - 1), {titleRole, declineHelpRole});
    }
}

int ChatRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant ChatRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AgentRow& row = rows_.rows()[static_cast<std::size_t>(index.row())];
    const AgentRow::Kind& kind = row.kind;
    switch (role) {
    case rowIDRole:
        return QString::fromStdString(row.id());
    case gapRole: {
        const auto at = static_cast<std::size_t>(index.row());
        return TranscriptSpacing::gap(at > 0 ? &rows_.rows()[at - 1].kind : nullptr, kind);
    }
    case kindRole:
        return QVariant::fromValue(kindOf(kind));
    case Qt::DisplayRole:
    case textRole:
        if (const auto* user = kind.as<AgentRow::Kind::User>()) {
            return plain(user->text);
        }
        if (const auto* text = kind.as<AgentRow::Kind::Text>()) {
            return plain(text->text);
        }
        if (const auto* notice = kind.as<AgentRow::Kind::Notice>()) {
            return plain(notice->text);
        }
        if (const auto* footer = kind.as<TurnFooter>()) {
            return plain(footer->text());
        }
        return QString();
    case settledRole:
    case tailRole:
        if (const auto* text = kind.as<AgentRow::Kind::Text>()) {
            auto [settled, tail] = paragraphs(plain(text->text));
            return role == settledRole ? settled : tail;
        }
        return QString();
    case streamingRole:
        if (const auto* text = kind.as<AgentRow::Kind::Text>()) {
            return text->streaming;
        }
        return false;
    case proseRole:
        if (const auto* text = kind.as<AgentRow::Kind::Text>(); text && !text->streaming && !text->text.empty()) {
            return MarkdownCache::styled(plain(text->text))->html();
        }
        return QString();
    case detailRole:
        if (const auto* notice = kind.as<AgentRow::Kind::Notice>(); notice && notice->detail) {
            return plain(*notice->detail);
        }
        if (const auto* footer = kind.as<TurnFooter>(); footer && footer->detail) {
            return plain(*footer->detail);
        }
        return QString();
    case fixCommandRole:
    case fixTerminalRole: {
        const TerminalFix* fix = nullptr;
        if (const auto* notice = kind.as<AgentRow::Kind::Notice>(); notice && notice->fix) {
            fix = &*notice->fix;
        } else if (const auto* footer = kind.as<TurnFooter>(); footer && footer->fix) {
            fix = &*footer->fix;
        }
        if (role == fixTerminalRole) {
            return fix != nullptr && fix->terminal;
        }
        return fix != nullptr ? plain(fix->command) : QString();
    }
    case bubbleRole:
        if (const auto* user = kind.as<AgentRow::Kind::User>()) {
            return bubble(pills(*user));
        }
        return QString();
    case captionRole:
        if (const auto* user = kind.as<AgentRow::Kind::User>()) {
            return caption(pills(*user).unnamed);
        }
        return QString();
    case failedRole:
        if (const auto* footer = kind.as<TurnFooter>()) {
            return footer->error.has_value();
        }
        return false;
    case packagesRole: {
        QVariantList packages;
        if (const auto* builds = kind.as<AgentRow::Kind::Builds>()) {
            for (const BuiltPackage& package : builds->packages) {
                packages.append(QVariantMap{{"path", QString::fromStdString(package.url.string())},
                                            {"name", plain(package.url.stem().string())}});
            }
        }
        return packages;
    }
    default:
        break;
    }
    if (const auto* call = kind.as<ToolCall>()) {
        switch (role) {
        case toolNameRole:
            return plain(call->name);
        case summaryRole:
            return plain(call->summary);
        case inputRole:
            return plain(ToolLineLook::block(call->input));
        case resultRole:
            return call->result ? plain(ToolLineLook::block(*call->result)) : QString();
        case resultTitleRole:
            return QString::fromStdString(ToolLineLook::resultTitle(call->state));
        case glyphRole:
            return QString::fromStdString(ToolLineLook::glyph(call->state).symbol);
        case glyphColorRole:
            return color(ToolLineLook::glyph(call->state).tone);
        case expandableRole:
            return ToolLineLook::expandable(*call);
        case expandedRole:
            return ToolLineLook::expandable(*call) && expanded_.contains(row.id());
        default:
            return {};
        }
    }
    if (const auto* card = kind.as<PermissionCard>()) {
        const agent::PermissionRequest& request = card->request;
        switch (role) {
        case requestIDRole:
            return QString::fromStdString(request.requestID);
        case toolNameRole:
            return plain(request.toolName);
        case titleRole:
            return plain(PermissionLook::title(request.toolName));
        case requestTextRole:
            return QString::fromStdString(PermissionLook::requestText(request, root_));
        case descriptionRole:
            return request.description ? plain(*request.description) : QString();
        case answeredRole:
            return card->answer.has_value();
        case linesRole: {
            if (!card->answer) {
                return QVariantList();
            }
            const auto outcome = PermissionLook::outcome(*card->answer);
            const std::string detail =
                PermissionLook::answeredDetail(request.toolName, PermissionLook::requestText(request, root_));
            return QVariantList{line(outcome.glyph, outcome.label, detail, detail)};
        }
        default:
            return {};
        }
    }
    if (const auto* card = kind.as<QuestionCard>()) {
        switch (role) {
        case requestIDRole:
            return QString::fromStdString(card->request.requestID);
        case titleRole:
            return QString::fromStdString(QuestionForm::title(agentName_, card->request.questions.size()));
        case answeredRole:
            return card->answer.has_value();
        case sectionsRole:
            return sections(card->request);
        case formRole:
            return formState(row.id(), *card);
        case declineHelpRole:
            return QString::fromStdString(agentName_ + " goes on without an answer");
        case linesRole: {
            QVariantList lines;
            if (card->answer) {
                for (const auto& summary : QuestionForm::summary(card->request, *card->answer)) {
                    lines.append(line(summary.glyph, summary.label, summary.text, summary.help));
                }
            }
            return lines;
        }
        default:
            return {};
        }
    }
    return {};
}

QVariant ChatRowModel::formState(const std::string& rowID, const QuestionCard& card) const {
    auto found = forms_.find(rowID);
    const QuestionForm fresh(card.request.questions.size());
    const QuestionForm& form = found != forms_.end() ? found->second : fresh;
    QVariantList selected;
    QVariantList checked;
    QVariantList doneEnabled;
    QVariantList sendEnabled;
    const bool marks = QuestionForm::marksAnswered(card.request);
    for (std::size_t question = 0; question < card.request.questions.size(); ++question) {
        QVariantList picks;
        for (std::size_t option = 0; option < card.request.questions[question].options.size(); ++option) {
            picks.append(form.selected(card.request, question, option));
        }
        selected.append(QVariant(picks));
        checked.append(marks && form.given(question) != nullptr);
        doneEnabled.append(form.doneEnabled(card.request, question));
        sendEnabled.append(form.sendEnabled(question));
    }
    return QVariantMap{{"selected", selected}, {"checked", checked}, {"doneEnabled", doneEnabled},
                       {"sendEnabled", sendEnabled}};
}

QHash<int, QByteArray> ChatRowModel::roleNames() const {
    return {{rowIDRole, "rowID"},
            {kindRole, "kind"},
            {textRole, "text"},
            {settledRole, "settled"},
            {tailRole, "tail"},
            {streamingRole, "streaming"},
            {proseRole, "prose"},
            {detailRole, "detail"},
            {bubbleRole, "bubble"},
            {captionRole, "caption"},
            {toolNameRole, "toolName"},
            {summaryRole, "summary"},
            {inputRole, "input"},
            {resultRole, "result"},
            {resultTitleRole, "resultTitle"},
            {glyphRole, "glyph"},
            {glyphColorRole, "glyphColor"},
            {expandableRole, "expandable"},
            {expandedRole, "expanded"},
            {requestIDRole, "requestID"},
            {titleRole, "title"},
            {requestTextRole, "requestText"},
            {descriptionRole, "description"},
            {answeredRole, "answered"},
            {linesRole, "lines"},
            {sectionsRole, "sections"},
            {formRole, "form"},
            {declineHelpRole, "declineHelp"},
            {packagesRole, "packages"},
            {failedRole, "failed"},
            {fixCommandRole, "fixCommand"},
            {fixTerminalRole, "fixTerminal"},
            {gapRole, "gap"}};
}

void ChatRowModel::collapseAll() {
    if (expanded_.empty()) {
        return;
    }
    const std::set<std::string> open = std::exchange(expanded_, {});
    for (int at = 0; at < shown_; ++at) {
        if (open.contains(rows_.rows()[static_cast<std::size_t>(at)].id())) {
            emit dataChanged(index(at), index(at), {expandedRole});
        }
    }
}

void ChatRowModel::toggle(const QString& rowID) {
    const std::string id = rowID.toStdString();
    for (int at = 0; at < shown_; ++at) {
        const AgentRow& row = rows_.rows()[static_cast<std::size_t>(at)];
        if (row.id() != id) {
            continue;
        }
        const auto* call = row.kind.as<ToolCall>();
        if (call == nullptr || !ToolLineLook::expandable(*call)) {
            return;
        }
        if (!expanded_.erase(id)) {
            expanded_.insert(id);
        }
        emit dataChanged(index(at), index(at), {expandedRole});
        return;
    }
}

ChatRowModel::Found ChatRowModel::openQuestion(const QString& rowID) const {
    const std::string id = rowID.toStdString();
    for (int at = 0; at < shown_; ++at) {
        const AgentRow& row = rows_.rows()[static_cast<std::size_t>(at)];
        if (row.id() == id) {
            const auto* card = row.kind.as<QuestionCard>();
            return card != nullptr && !card->answer ? Found{at, card} : Found{};
        }
    }
    return {};
}

QuestionForm& ChatRowModel::form(const std::string& rowID, const QuestionCard& card) {
    return forms_.try_emplace(rowID, card.request.questions.size()).first->second;
}

void ChatRowModel::formChanged(const Found& found, const QuestionForm::Whole& whole) {
    emit dataChanged(index(found.index), index(found.index), {formRole});
    if (whole && answerQuestion_) {
        // The chat records the answer on the card; the row then changes to its summary.
        const std::string requestID = found.card->request.requestID;
        answerQuestion_(requestID, QuestionCard::Answer::answered(*whole));
    }
}

void ChatRowModel::press(const QString& rowID, int question, int option) {
    const Found found = openQuestion(rowID);
    if (found.card == nullptr || question < 0 || option < 0) {
        return;
    }
    auto whole = form(rowID.toStdString(), *found.card)
                     .press(found.card->request, static_cast<std::size_t>(question), static_cast<std::size_t>(option));
    formChanged(found, whole);
}

void ChatRowModel::done(const QString& rowID, int question) {
    const Found found = openQuestion(rowID);
    if (found.card == nullptr || question < 0) {
        return;
    }
    auto whole = form(rowID.toStdString(), *found.card).done(found.card->request, static_cast<std::size_t>(question));
    formChanged(found, whole);
}

void ChatRowModel::setTyped(const QString& rowID, int question, const QString& text) {
    const Found found = openQuestion(rowID);
    if (found.card == nullptr || question < 0) {
        return;
    }
    form(rowID.toStdString(), *found.card).setText(static_cast<std::size_t>(question), text.toStdString());
    emit dataChanged(index(found.index), index(found.index), {formRole});
}

void ChatRowModel::sendTyped(const QString& rowID, int question) {
    const Found found = openQuestion(rowID);
    if (found.card == nullptr || question < 0) {
        return;
    }
    auto whole =
        form(rowID.toStdString(), *found.card).sendTyped(found.card->request, static_cast<std::size_t>(question));
    formChanged(found, whole);
}

QString ChatRowModel::typed(const QString& rowID, int question) const {
    auto found = forms_.find(rowID.toStdString());
    if (found == forms_.end() || question < 0) {
        return {};
    }
    const QuestionForm::Section* section = found->second.section(static_cast<std::size_t>(question));
    return section ? QString::fromStdString(section->text) : QString();
}

void ChatRowModel::inserted(std::size_t index) {
    const int row = static_cast<int>(index);
    beginInsertRows(QModelIndex(), row, row);
    shapes_.insert(shapes_.begin() + static_cast<std::ptrdiff_t>(std::min(index, shapes_.size())),
                   shapeOf(rows_.rows()[index]));
    shown_ = row + 1;
    endInsertRows();
}

void ChatRowModel::changed(std::size_t index) {
    const AgentRow& row = rows_.rows()[index];
    if (const auto* card = row.kind.as<QuestionCard>(); card && card->answer) {
        forms_.erase(row.id());
    }
    const QModelIndex at = this->index(static_cast<int>(index));
    // Only what can have changed: a row of another kind is new throughout; a text that streams on
    // only grew, in its last paragraph unless it closed one; any other row tells the roles its
    // kind draws.
    const Shape now = shapeOf(row);
    const Shape was = index < shapes_.size() ? std::exchange(shapes_[index], now) : now;
    if (was.kind != now.kind) {
        emit dataChanged(at, at);
    } else if (now.kind == Kind::text && was.streaming && now.streaming) {
        QList<int> grown{Qt::DisplayRole, textRole, tailRole};
        if (was.settled != now.settled) {
            grown.append(settledRole);
        }
        emit dataChanged(at, at, grown);
    } else {
        emit dataChanged(at, at, rolesOf(now.kind));
    }
    // An answered card stacks with the compact rows around it: the next row's gap follows.
    regap(static_cast<int>(index) + 1);
}

void ChatRowModel::regap(int row) {
    if (row < shown_) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {gapRole});
    }
}

void ChatRowModel::removing(std::size_t index) {
    const int row = static_cast<int>(index);
    const std::string& id = rows_.rows()[index].id();
    forms_.erase(id);
    expanded_.erase(id);
    beginRemoveRows(QModelIndex(), row, row);
    if (index < shapes_.size()) {
        shapes_.erase(shapes_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void ChatRowModel::removed(std::size_t index) {
    shown_ = static_cast<int>(rows_.size());
    endRemoveRows();
    // The row that moved up has a new row before it.
    regap(static_cast<int>(index));
}

void ChatRowModel::reset() {
    beginResetModel();
    forms_.clear();
    expanded_.clear();
    shown_ = static_cast<int>(rows_.size());
    shapes_.clear();
    shapes_.reserve(rows_.size());
    for (const AgentRow& row : rows_.rows()) {
        shapes_.push_back(shapeOf(row));
    }
    endResetModel();
}

} // namespace korvanta::app
