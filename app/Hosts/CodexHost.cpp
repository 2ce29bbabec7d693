#include "app/Hosts/CodexHost.hpp"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Codex/CodexRPC.hpp"
#include "agent/Codex/CodexStderr.hpp"
#include "app/Hosts/CodexInstructions.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// Makes the image folder for this user alone; an existing entry is used only when it is a real
// folder (no link) owned by this user.
bool makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

// Writes a new file (never one that exists, never through a link), mode 0600; 0 or an errno.
int writeNewFile(const fs::path& file, const QByteArray& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    int error = 0;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(file.c_str());
    }
    return error;
}

// How the turn's text names each image: the images go in ascending order of their
// placeholders' numbers.
std::vector<std::string> imageNames(const std::string& text, std::size_t count) {
    std::set<std::int32_t> numbers;
    for (const auto& placeholder : agent::MessageImage::placeholders(text)) {
        numbers.insert(placeholder.number);
    }
    std::vector<std::string> names;
    auto number = numbers.begin();
    for (std::size_t i = 0; i < count; ++i) {
        if (numbers.size() == count) {
            names.push_back(agent::MessageImage::placeholder(*number++));
        } else {
            names.push_back("image " + std::to_string(i + 1));
        }
    }
    return names;
}

} // namespace

std::shared_ptr<CodexHost> CodexHost::make(const CLIInstall& install, const fs::path& cwd, Environment environment,
                                           agent::CodexClient::Settings settings, fs::path images,
                                           LineProcess::OnEvent onEvent, LineProcess::OnExit onExit,
                                           QObject* receiver) {
    std::shared_ptr<CodexHost> host(new CodexHost(std::move(settings)));
    host->images_ = std::move(images);
    std::weak_ptr<CodexHost> weak = host;
    host->lines_ = LineProcess::make(
        install.executable, agent::CodexLaunch::arguments(), std::move(environment), cwd,
        [weak](std::string_view line, std::vector<agent::AgentEvent>& events) {
            // Once the host is gone, lines are read and dropped.
            if (auto self = weak.lock()) {
                self->decode(line, events);
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->ended_.store(true);
            }
        },
        std::move(onEvent), std::move(onExit), receiver);
    // What Codex warns of on its standard error at start-up shows beside its other warnings. The
    // decoder takes lines as long as the host hands it, no longer.
    static_assert(agent::CodexStderr::lineLimit == LineProcess::errorLineLimit);
    host->lines_->decodeErrors(&agent::CodexStderr::decode);
    // The folder belongs to this child alone: it goes with it even when the chat has already let
    // go of the host, but only once the writer has stopped, as image jobs still queued at the
    // child's end would make it again.
    host->lines_->atWriterEnd([folder = host->images_] {
        std::error_code error;
        fs::remove_all(folder, error);
    });
    return host;
}

void CodexHost::start() {
    lines_->start();
    std::lock_guard guard(clientLock_);
    lines_->write(client_.start());
}

void CodexHost::decode(std::string_view line, std::vector<agent::AgentEvent>& events) {
    std::optional<agent::CodexClient::Delivered> delivered;
    bool failed = false;
    {
        std::lock_guard guard(clientLock_);
        std::vector<std::string> writes;
        client_.receive(line, events, writes);
        for (auto& reply : writes) {
            lines_->write(std::move(reply));
        }
        delivered = client_.takeDelivered();
        failed = client_.failed();
    }
    if (delivered) {
        CodexInstructions::record(delivered->instructions, delivered->thread);
    }
    if (failed) {
        lines_->terminate();
    }
}

std::string CodexHost::extension(std::string_view mediaType) {
    if (mediaType == "image/jpeg") {
        return "jpg";
    }
    if (mediaType == "image/gif") {
        return "gif";
    }
    if (mediaType == "image/webp") {
        return "webp";
    }
    return "png";
}

std::int32_t CodexHost::processIdentifier() const { return lines_->processIdentifier(); }

bool CodexHost::isRunning() const { return lines_->isRunning(); }

bool CodexHost::turnOpen() const {
    if (ended_.load()) {
        return false;
    }
    std::lock_guard guard(clientLock_);
    return client_.turnOpen();
}

void CodexHost::send(const std::string& text, const std::vector<agent::MessageImage>& images) {
    // The files are written before the turn that names them; an image that cannot be decoded or
    // written is left out of the turn, and the chat is told which one.
    std::vector<std::string> paths;
    std::vector<agent::AgentEvent> notices;
    if (!images.empty()) {
        auto names = imageNames(text, images.size());
        bool folder = makePrivateFolder(images_);
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto leftOut = [&](const std::string& detail) {
                notices.push_back(agent::AgentEvent::notice("Could not attach " + names[i], detail));
            };
            if (!folder) {
                leftOut("The folder for the turn's images could not be made: " + images_.string());
                continue;
            }
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(images[i].base64),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                leftOut("The image data is not valid Base64.");
                continue;
            }
            fs::path file = images_ / (UUID::make() + "." + extension(images[i].mediaType));
            if (int error = writeNewFile(file, *decoded); error != 0) {
                leftOut("The image file could not be written: " + ErrorText::of(error));
                continue;
            }
            paths.push_back(file.string());
        }
    }
    lines_->deliver(std::move(notices));
    std::lock_guard guard(clientLock_);
    if (auto line = client_.send(text, paths)) {
        lines_->write(std::move(*line));
    }
}

void CodexHost::answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) {
    switch (answer) {
    case PermissionCard::Answer::allowed:
    case PermissionCard::Answer::alwaysAllowed:
        lines_->write(agent::CodexRPC::approve(request.requestID, true));
        break;
    case PermissionCard::Answer::denied:
        lines_->write(agent::CodexRPC::approve(request.requestID, false));
        break;
    case PermissionCard::Answer::withdrawn:
        break;
    }
}

void CodexHost::answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) {
    std::optional<std::vector<agent::QuestionRequest::Answer>> answers;
    if (const auto* answered = answer.as<QuestionCard::Answer::Answered>()) {
        answers = answered->answers;
    } else if (answer.as<QuestionCard::Answer::Declined>() == nullptr) {
        return;
    }
    std::lock_guard guard(clientLock_);
    lines_->write(client_.answer(request, answers));
}

void CodexHost::refuse(const std::string& requestID, const std::string& subtype) {
    lines_->write(agent::CodexRPC::refuse(requestID, subtype));
}

void CodexHost::interrupt() {
    std::lock_guard guard(clientLock_);
    if (auto line = client_.interrupt()) {
        lines_->write(std::move(*line));
    }
}

void CodexHost::terminate() { lines_->terminate(); }

void CodexHost::whenExited(double timeout, QObject* receiver, std::function<void()> done) {
    lines_->whenExited(timeout, receiver, std::move(done));
}

} // namespace korvanta::app
