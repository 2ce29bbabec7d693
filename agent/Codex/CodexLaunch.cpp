/*
 * Builds the fixed pieces for launching a Codex child and opening threads on it, as strings and
 * JSON values, without starting a process or writing to one. Both thread requests begin from
 * common(), which puts the config() overrides inside the parameters; a new thread then adds its
 * instructions and the question tool, a resumed one its id. The constant tables are function-local
 * statics, built on first use and handed out by reference. No call changes them afterwards, so the
 * methods can be used in any order.
 */
#include "agent/Codex/CodexLaunch.hpp"

#include <array>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>

#include "agent/Conversation/LoginEnvironment.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Store/ChatSessions.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

// The text is Markdown placed after the prompt, so the heading has to begin its own line;
// developerInstructions() supplies the blank line before it and the line feed after it. Any edit
// here also changes the instructionsHash() of instructions built from then on.
constexpr std::string_view codexNote =
    "## Codex\n"
    "\n"
    "- To look at an image, use `view_image` with the image's absolute path; never `open` a file or launch an "
    "application.\n"
    "- Run each `korvanta` command on its own, with nothing chained before or after it.\n"
    "- One `AskUserQuestion` call takes up to four questions: together with the pick of a design territory,\n"
    "  ask in the same call about every design decision that the round depends on and that the brief leaves\n"
    "  open (such as a colour rule, or how the set relates to earlier ones), each with its real options; and\n"
    "  always end the message before the call with the open questions (a seed idea, icons the person loves\n"
    "  and why, anything they never want to see) as plain text, never as options, because the person\n"
    "  answers those in the question card's own answer field.";

// Letters, marks and digits of every script.
bool isAlphanumeric(char32_t scalar) {
    // The macro turns the scalar's general category into a single bit, so one AND tests all three
    // groups at once.
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The name becomes one segment of a dotted key in config(), so a dot has to be rejected: "a.b"
// would read as a member "b" of server "a". An empty name fails too, while "my-server_2" passes.
bool isCleanServerName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char32_t c : TextRules::scalars(name)) {
        if (c != U'-' && c != U'_' && !isAlphanumeric(c)) {
            return false;
        }
    }
    return true;
}

// Closes the object to undeclared members, so each name in `required` must also be a key of
// `properties`, or no value could satisfy the schema.
JSONValue objectSchema(JSONValue::Array required, JSONValue::Object properties) {
    return JSONValue::Object{{"type", "object"},
                             {"additionalProperties", false},
                             {"required", std::move(required)},
                             {"properties", std::move(properties)}};
}

JSONValue listSchema(std::int64_t minItems, std::int64_t maxItems, JSONValue items) {
    return JSONValue::Object{
        {"type", "array"}, {"minItems", minItems}, {"maxItems", maxItems}, {"items", std::move(items)}};
}

JSONValue typed(std::string_view type) { return JSONValue::Object{{"type", type}}; }

// The schema is built from the inside out: the option moves into the question, and the question
// into the outer list. The limits of 2 to 4 options and 1 to 4 questions are repeated in the
// tool's description, and the four questions in codexNote as well, so they have to change
// together.
JSONValue makeAskUserQuestion() {
    JSONValue option = objectSchema({"label", "description"}, {{"label", typed("string")}, {"description", typed("string")}});
    JSONValue question = objectSchema(
        {"question", "header", "options", "multiSelect"},
        {{"question", typed("string")},
         {"header", JSONValue::Object{{"type", "string"}, {"description", "A chip label, at most 12 characters."}}},
         {"options", listSchema(2, 4, std::move(option))},
         {"multiSelect", typed("boolean")}});
    JSONValue schema = objectSchema({"questions"}, {{"questions", listSchema(1, 4, std::move(question))}});
    return JSONValue::Object{
        {"type", "function"},
        {"name", "AskUserQuestion"},
        {"description", "Asks the user one to four questions, each with two to four options, and returns their "
                        "answers. Set multiSelect when the user may pick several options. The user can always type "
                        "an answer of their own instead."},
        {"inputSchema", std::move(schema)}};
}

} // namespace

const std::vector<std::string>& CodexLaunch::arguments() {
    static const std::vector<std::string> value = {"app-server"};
    return value;
}

const std::set<std::string>& CodexLaunch::builtInServers() {
    static const std::set<std::string> value = {"codex_apps", "cua_repl"};
    return value;
}

// The schema is assembled on the first call only, and C++ runs that initialisation once even when
// several threads arrive together.
const JSONValue& CodexLaunch::askUserQuestion() {
    static const JSONValue value = makeAskUserQuestion();
    return value;
}

std::string_view CodexLaunch::note() { return codexNote; }

Environment CodexLaunch::environment(const Environment& login, const std::filesystem::path& cwd,
                                     const std::optional<std::string>& toolsDirectory) {
    return LoginEnvironment::make(login, cwd, toolsDirectory);
}

JSONValue::Object CodexLaunch::config(const std::vector<std::string>& mcpServers) {
    JSONValue::Object overrides = {
        {"features.plugins", false},
        {"features.apps", false},
        {"features.hooks", false},
        {"features.memories", false},
        {"features.multi_agent", false},
        {"notify", JSONValue::Array{}},
        {"skills.include_instructions", false},
    };
    for (const auto& name : mcpServers) {
        // A skipped server gets no key at all, rather than one set to true.
        if (builtInServers().contains(name) || !isCleanServerName(name)) {
            continue;
        }
        // The key is one flat string: "docs" gives "mcp_servers.docs.enabled". Assigning by key
        // means that a name listed twice still leaves a single entry.
        overrides["mcp_servers." + name + ".enabled"] = false;
    }
    return overrides;
}

JSONValue::Object CodexLaunch::common(std::string_view cwd, const std::optional<std::string>& model,
                                      const std::vector<std::string>& mcpServers) {
    JSONValue::Object params = {{"cwd", cwd},
                                {"approvalPolicy", "untrusted"},
                                {"sandbox", "danger-full-access"},
                                {"config", config(mcpServers)}};
    // Without a chosen model the member is left out, not sent as null or empty text.
    if (model) {
        params["model"] = *model;
    }
    return params;
}

// Instructions and tool list travel only in this request; threadResume() sends neither. The text
// is passed on as given, so the caller has to have added the note through developerInstructions()
// already.
JSONValue CodexLaunch::threadStart(std::string_view cwd, const std::optional<std::string>& model,
                                   std::string_view instructions, const std::vector<std::string>& mcpServers) {
    JSONValue::Object params = common(cwd, model, mcpServers);
    params["developerInstructions"] = instructions;
    params["dynamicTools"] = JSONValue::Array{askUserQuestion()};
    return params;
}

JSONValue CodexLaunch::threadResume(std::string_view threadID, std::string_view cwd,
                                    const std::optional<std::string>& model, const std::vector<std::string>& mcpServers,
                                    bool excludeTurns) {
    JSONValue::Object params = common(cwd, model, mcpServers);
    params["threadId"] = threadID;
    if (excludeTurns) {
        params["excludeTurns"] = true;
    }
    return params;
}

std::string CodexLaunch::developerInstructions(std::string_view prompt) {
    // Trimming first leaves exactly one blank line before the note however the prompt ends:
    // "Hi\n\n\n" becomes "Hi", then "\n\n" and the heading.
    std::string text = TextRules::trimmedEnd(prompt);
    text += "\n\n";
    text += codexNote;
    text += "\n";
    return text;
}

// Every byte counts, so one changed space gives another fingerprint; compare only hashes of texts
// that were built in the same way.
std::string CodexLaunch::instructionsHash(std::string_view instructions) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(instructions.data(), instructions.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // The digest leaves state behind for the calling thread (its error queue), freed only when
    // the thread ends while the library is still set up. The agents' reader threads are detached
    // and may end after the library's clean-up at exit, so the state is given back at once.
    OPENSSL_thread_stop();
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(24);
    // Each byte gives two digits, high half first, so 0xAF becomes "af". Only 12 of the 32 digest
    // bytes are used, which fills the 24 reserved characters.
    for (std::size_t i = 0; i < 12; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

std::string CodexLaunch::terminalCommand(std::string_view codex, const std::optional<std::string>& thread) {
    // In a shell, `exec` replaces the shell process with Codex, so no shell is left to return to
    // when Codex ends.
    std::string line = "exec " + SkillText::shellQuoted(codex);
    if (thread && isThreadID(*thread)) {
        line += " resume " + SkillText::shellQuoted(*thread);
    }
    return line;
}

bool CodexLaunch::isThreadID(std::string_view thread) { return ChatSessions::isPlainToken(thread); }

} // namespace korvanta::agent
