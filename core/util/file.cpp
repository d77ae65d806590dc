/*
 * Reads whole files and replaces files in one step. replace_file resolves symbolic links to the
 * final target and picks the permission bits. It then opens an exclusive temporary file in the
 * target's directory and has fill_temporary write, chmod and fsync it. Finally it closes the file
 * and renames it over the target. Keeping the temporary beside the target keeps the rename inside
 * one directory. Any failed step unlinks the temporary, so the old bytes stay in place.
 */
#include "core/util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Follows symbolic links to the file they end at (which need not exist yet).
Result<fs::path> resolve_links(fs::path path) {
  // After 40 hops the chain is treated as a loop and fails with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A failed lstat, such as on a missing target, returns the path as it stands, so a link to a
    // file not yet created is allowed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::unexpected(os_error(ec));
    // A relative link target is resolved against the link's own directory.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(os_error(ELOOP));
}

Status write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens a new file beside `target` that no one else has opened.
Result<std::pair<fs::path, int>> open_temporary(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = target;
    // Names look like ".config.json.tmp-1234-0", using the process id and a per-process counter.
    tmp.replace_filename(
        fmt::format(".{}.tmp-{}-{}", target.filename().native(), ::getpid(), counter++));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{tmp, fd};
    // O_EXCL makes an existing name fail with EEXIST, which moves on to the next counter value; up
    // to 100 names are tried.
    if (errno != EEXIST) return std::unexpected(os_error(errno));
  }
  return std::unexpected(os_error(EEXIST));
}

Status fill_temporary(int fd, std::string_view bytes, std::optional<mode_t> mode) {
  if (auto st = write_fd(fd, bytes); !st) return st;
  // Permissions are set before the rename, so the file appears with its final mode, and an
  // explicit mode is not reduced by the umask.
  if (mode && ::fchmod(fd, *mode) != 0) return std::unexpected(os_error(errno));
  if (::fsync(fd) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  std::string data;
  struct stat st {};
  // The size only sizes the reservation; the loop reads until read returns 0 whatever the file
  // holds by then.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Status replace_file(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(target.error());
  if (!mode) {
    struct stat st {};
    // A file that cannot be stat'ed, such as a new one, leaves mode empty, so open's 0666 less the
    // umask applies.
    if (::stat(target->c_str(), &st) == 0) mode = st.st_mode & 07777;
  }
  auto tmp = open_temporary(*target);
  if (!tmp) return std::unexpected(tmp.error());
  const auto& [tmp_path, fd] = *tmp;
  Status filled = fill_temporary(fd, bytes, mode);
  // A close error is recorded only when the earlier steps succeeded, so the first error is the one
  // returned.
  if (::close(fd) != 0 && filled) filled = std::unexpected(os_error(errno));
  if (filled && ::rename(tmp_path.c_str(), target->c_str()) != 0) {
    filled = std::unexpected(os_error(errno));
  }
  // Reached only on failure; after a successful rename the temporary name no longer exists.
  if (!filled) ::unlink(tmp_path.c_str());
  return filled;
}

}  // namespace tarnwick
