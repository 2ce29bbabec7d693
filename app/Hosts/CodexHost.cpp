#include "app/Hosts/CodexHost.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Codex/CodexRPC.hpp"
#include "app/Hosts/CodexInstructions.hpp"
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

// Writes a new file (never one that exists, never through a link), mode 0600.
bool writeNewFile(const fs::path& file, const QByteArray& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    bool ok = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    if (!ok) {
        ::unlink(file.c_str());
    }
    return ok;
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
        [weak, folder = host->images_] {
            if (auto self = weak.lock()) {
                self->ended_.store(true);
            }
            // The folder belongs to this child alone: it goes with it even when the chat has
            // already let go of the host.
            std::error_code error;
            fs::remove_all(folder, error);
        },
        std::move(onEvent), std::move(onExit), receiver);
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
    std::vector<fs::path> files;
    std::vector<std::string> paths;
    for (const auto& image : images) {
        files.push_back(images_ / (UUID::make() + "." + extension(image.mediaType)));
        paths.push_back(files.back().string());
    }
    if (!images.empty()) {
        // Decoded and written on the write queue, ahead of the turn line that names the files.
        lines_->perform([folder = images_, files, images] {
            if (!makePrivateFolder(folder)) {
                return;
            }
            for (std::size_t i = 0; i < images.size(); ++i) {
                auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(images[i].base64),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (decoded) {
                    writeNewFile(files[i], *decoded);
                }
            }
        });
    }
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
