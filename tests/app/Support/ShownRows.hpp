#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/Chat/ChatRowModel.hpp"

namespace korvanta::test {

// One row of a chat as its row model hands it to the views: the row's kind and, in one line each,
// what the row shows and what shows below it or when it is opened.
//
//   user        the message as its bubble shows it
//   text        the agent's prose
//   tool        the state glyph ("✓" done, "✗" failed, "…" running), the tool's name and summary;
//               detail: the result the opened line shows
//   permission  open: "Allow <tool>? | <request>"; answered: "<outcome> | <tool>  <request>", as
//               its one answered line shows them
//   question    open: its title; answered: its summary lines
//   notice      its text; detail: its second line
//   builds      the packages' names
//   footer      its text, the turn's duration, cost and token count as {duration}, {cost} and
//               {tokens}; detail: its second line
//
// A notice or footer that offers a command adds " | $ <command>" to its detail. Line breaks show
// as "⏎".
struct ShownRow {
    using Kind = app::ChatRowModel::Kind;
    static constexpr Kind user = Kind::user;
    static constexpr Kind text = Kind::text;
    static constexpr Kind tool = Kind::tool;
    static constexpr Kind permission = Kind::permission;
    static constexpr Kind question = Kind::question;
    static constexpr Kind notice = Kind::notice;
    static constexpr Kind builds = Kind::builds;
    static constexpr Kind footer = Kind::footer;

    Kind kind;
    std::string shows;
    std::string detail = {};
};

// The rows a chat shows, read from its row model, and the check of a case's expected rows against
// them: the same rows in the same order, each of the same kind, showing the same text and detail.
// In an expected cell "{*}" stands for any text (a log line's time, a listing that depends on the
// machine); the values named with `name` (this run's folders) show as their placeholders.
class ShownRows {
public:
    explicit ShownRows(const app::ChatRowModel& model) : model_(model) {}

    // Shows `value` wherever it appears as `placeholder` ("{project}"). Longer values are put in
    // place first, so a folder inside another keeps its own name.
    ShownRows& name(std::string value, std::string placeholder) {
        if (!value.empty()) {
            names_.emplace_back(std::move(value), std::move(placeholder));
            std::stable_sort(names_.begin(), names_.end(),
                             [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        }
        return *this;
    }

    // Only the rows from the `first` on: those of a turn, when the chat showed others before it.
    ShownRows& from(std::size_t first) {
        first_ = static_cast<int>(first);
        return *this;
    }

    std::vector<ShownRow> rows() const {
        std::vector<ShownRow> out;
        for (int at = first_; at < model_.rowCount(); ++at) {
            out.push_back(row(model_.index(at)));
        }
        return out;
    }

    // Whether the chat shows `expected`; else the two tables, the first row that differs marked.
    testing::AssertionResult are(const std::vector<ShownRow>& expected) const {
        const std::vector<ShownRow> shown = rows();
        std::size_t first = 0;
        while (first < shown.size() && first < expected.size() && matches(expected[first], shown[first])) {
            ++first;
        }
        if (first == shown.size() && first == expected.size()) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the chat's rows differ from row " << first << " on\nexpected:\n"
                                           << table(expected, first) << "shown:\n"
                                           << table(shown, first);
    }

    // The rows as a case states them, one a line; the row at `mark` marked.
    static std::string table(const std::vector<ShownRow>& rows, std::size_t mark = std::size_t(-1)) {
        std::string out;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            out += (at == mark ? "> " : "  ") + std::string("{Row::") + kindName(rows[at].kind) + ", " +
                   quoted(rows[at].shows) + (rows[at].detail.empty() ? "" : ", " + quoted(rows[at].detail)) + "},\n";
        }
        return out.empty() ? "  (none)\n" : out;
    }

    static const char* kindName(ShownRow::Kind kind) {
        switch (kind) {
        case ShownRow::Kind::user:
            return "user";
        case ShownRow::Kind::text:
            return "text";
        case ShownRow::Kind::tool:
            return "tool";
        case ShownRow::Kind::permission:
            return "permission";
        case ShownRow::Kind::question:
            return "question";
        case ShownRow::Kind::notice:
            return "notice";
        case ShownRow::Kind::builds:
            return "builds";
        case ShownRow::Kind::footer:
            return "footer";
        }
        return "?";
    }

    // Whether `text` is what `pattern` says: the same, but that each "{*}" of the pattern stands
    // for any text.
    static bool fits(const std::string& pattern, const std::string& text) {
        static const std::string any = "{*}";
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            const std::size_t at = pattern.find(any, start);
            parts.push_back(pattern.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) {
                break;
            }
            start = at + any.size();
        }
        if (parts.size() == 1) {
            return pattern == text;
        }
        if (!text.starts_with(parts.front()) || text.size() < parts.front().size() + parts.back().size() ||
            !text.ends_with(parts.back())) {
            return false;
        }
        std::size_t at = parts.front().size();
        const std::size_t end = text.size() - parts.back().size();
        for (std::size_t part = 1; part + 1 < parts.size(); ++part) {
            const std::size_t found = text.find(parts[part], at);
            if (found == std::string::npos || found + parts[part].size() > end) {
                return false;
            }
            at = found + parts[part].size();
        }
        return at <= end;
    }

private:
    static bool matches(const ShownRow& expected, const ShownRow& shown) {
        return expected.kind == shown.kind && fits(expected.shows, shown.shows) && fits(expected.detail, shown.detail);
    }

    std::string plain(const QVariant& value) const {
        std::string text = value.toString().toStdString();
        for (const auto& [from, to] : names_) {
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
            text.replace(at, 1, "⏎");
        }
        return text;
    }

    std::string role(const QModelIndex& index, int role) const { return plain(model_.data(index, role)); }

    static std::string joined(const std::string& first, const std::string& second) {
        return first.empty() ? second : second.empty() ? first : first + " | " + second;
    }

    // What a notice's or footer's offered command adds to its detail.
    std::string offer(const QModelIndex& index) const {
        const std::string command = role(index, app::ChatRowModel::fixCommandRole);
        return command.empty() ? std::string() : "$ " + command;
    }

    // The answered lines of a card: "<label> | <text>", joined by " | ".
    std::string lines(const QModelIndex& index) const {
        std::string out;
        for (const QVariant& line : model_.data(index, app::ChatRowModel::linesRole).toList()) {
            const QVariantMap map = line.toMap();
            out = joined(out, joined(plain(map.value("label")), plain(map.value("text"))));
        }
        return out;
    }

    ShownRow row(const QModelIndex& index) const {
        using Model = app::ChatRowModel;
        const auto kind = model_.data(index, Model::kindRole).value<Model::Kind>();
        ShownRow out{kind, {}, {}};
        switch (kind) {
        case Model::Kind::user:
        case Model::Kind::text:
            out.shows = role(index, Model::textRole);
            break;
        case Model::Kind::tool: {
            const std::string glyph = role(index, Model::glyphRole);
            const std::string state = glyph == "checkmark" ? "✓" : glyph == "xmark" ? "✗" : "…";
            const std::string name = role(index, Model::toolNameRole);
            out.shows = state + " " + (name.empty() ? "" : name + " ") + role(index, Model::summaryRole);
            out.detail = role(index, Model::resultRole);
            break;
        }
        case Model::Kind::permission:
            out.shows = model_.data(index, Model::answeredRole).toBool()
                            ? lines(index)
                            : joined(role(index, Model::titleRole), role(index, Model::requestTextRole));
            break;
        case Model::Kind::question:
            out.shows = model_.data(index, Model::answeredRole).toBool() ? lines(index) : role(index, Model::titleRole);
            break;
        case Model::Kind::notice:
            out.shows = role(index, Model::textRole);
            out.detail = joined(role(index, Model::detailRole), offer(index));
            break;
        case Model::Kind::builds: {
            std::string names;
            for (const QVariant& package : model_.data(index, Model::packagesRole).toList()) {
                names = names.empty() ? plain(package.toMap().value("name"))
                                      : names + ", " + plain(package.toMap().value("name"));
            }
            out.shows = names;
            break;
        }
        case Model::Kind::footer: {
            static const std::vector<std::pair<std::regex, std::string>> numbers = {
                {std::regex(R"((^| · )(\d+ min \d+ s|\d+\.\d s)(?= · |$))"), "$1{duration}"},
                {std::regex(R"((^| · )\$\d+\.\d+(?= · |$))"), "$1{cost}"},
                {std::regex(R"((^| · )\d+(\.\d)?[kM]? tokens(?= · |$))"), "$1{tokens}"},
            };
            out.shows = role(index, Model::textRole);
            for (const auto& [pattern, placeholder] : numbers) {
                out.shows = std::regex_replace(out.shows, pattern, placeholder);
            }
            out.detail = joined(role(index, Model::detailRole), offer(index));
            break;
        }
        }
        return out;
    }

    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        }
        return out + "\"";
    }

    const app::ChatRowModel& model_;
    int first_ = 0;
    std::vector<std::pair<std::string, std::string>> names_;
};

} // namespace korvanta::test
