#pragma once
// The preference store: one text file per user and application holding escaped key=value lines.
//
// Every get, set and remove takes one process-wide lock, reads the store, works on the map it read
// and, for a change, writes the whole file to a sibling "<store>.tmp"
// (created afresh, never through a link), syncs it and renames it over the store. A change also
// holds an advisory lock on "<store>.lock" from its read to its rename, so processes sharing the
// store lose no writes. A store that is a symbolic link is written through to the file it leads to
// only when that is an existing regular file of this user; any other link refuses the write
// (UnsafeLink), and no folder a link names is created. Keys and values that are not UTF-8 are
// refused. Any thread may call these functions.
//
// set and remove save before they return (two fsyncs: tens of milliseconds on a slow disk).
// set_later and remove_later hand the save to the store's writer thread and return at once; until
// it is saved, get and load see the queued change; changes queued together are saved in one write,
// a later change of a key replaces the queued one, and the writer saves what is queued before the
// program exits (flush waits for it).
//
// Location, recomputed on every call:
//   LUMO_PREFS_DIR set and not empty  ->  $LUMO_PREFS_DIR/<application id>.store
//   otherwise                         ->  <per-user configuration directory>/preferences.store
//
// Reading the store parses it once per version: the parsed map is kept with the file's identity
// (device, inode, size, modification and change times), so a read of an unchanged store costs one
// stat; a store changed by another program is parsed again at the next read.
//
// A store file that exists but cannot be read (permissions, not a regular file, larger than
// kMaxStoreBytes) reads as empty and is never overwritten: set and remove refuse so the user's file
// is not wiped. Lines that are not UTF-8 are left out and the others read; before a save replaces
// such a file, its bytes are copied beside it (no copy, no save): to "<store>.damaged", or, when
// that is taken, "<store>.damaged.2" up to "<store>.damaged.<kMaxDamagedCopies>"; with every name
// taken the oldest copy is replaced. Either case logs a warning and raises the read problem that
// take_read_problem hands out once, so the program can tell the person that some settings could
// not be read.
//
// Every save writes back the values this process holds for the store: the values it read from it,
// set or queued, less the keys it removed. A key the file read at save time lacks (another program
// is rewriting the store in place: emptied, cut short, half-written) is written with the value
// held; so is one whose last line was cut before its value ended. A value another program wrote
// whole stays, and keys only other programs write are kept as the file holds them.
//
// A save waits for another process that holds the store's lock; at quit (flush_at_quit) that wait
// lasts kQuitLockWait at most, then the changes not yet saved are logged and given up.
//
// A save the store refuses (its folder read-only, a link to nowhere, a folder in its place, ...) is
// told to the save watcher with why and where (explain), so the program can tell the person. A
// queued change the store refused stays in memory: get and load still see it, and the next queued
// change saves it along with its own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::prefs::file {

// The in-memory form of the file, ordered by the keys' bytes.
using Map = std::map<std::string, std::string, std::less<>>;

// A store larger than this is not read (a runaway value must not stall every read of the program).
inline constexpr std::uint64_t kMaxStoreBytes = 4 * 1024 * 1024;

// The value stored under `key`; none when the key, the file or a store location is missing, or the
// file is unreadable.
[[nodiscard]] std::optional<std::string> get(std::string_view key);

// Why a write left the store as it was.
enum class WriteError : std::uint8_t {
  NoLocation,  // there is no store location
  NotUtf8,     // a key or value is not UTF-8 (the file would become unreadable)
  Unreadable,  // the existing store cannot be read, so it is not replaced
  Io,          // the lock, the temporary file or the replacement failed
  AbsentKey,   // remove: the key is not in the store
  UnsafeLink,  // the store is a link to something other than a regular file of this user
  Busy,        // at quit, another process held the store's lock past the wait allowed
};

// Success, or why nothing was written.
using WriteResult = std::expected<void, WriteError>;

// The most copies of damaged stores kept beside the store.
inline constexpr int kMaxDamagedCopies = 5;

// Why the store refused a save, in terms a person can act on.
enum class Refusal : std::uint8_t {
  NoLocation,      // there is no folder for the store
  FolderMissing,   // the store's folder does not exist and cannot be made
  FolderReadOnly,  // the store's folder cannot be written
  DanglingLink,    // the store is a link that leads nowhere
  LinkNotToAFile,  // the store is a link to something other than a regular file of this user
  Folder,          // a folder stands in the store's place
  NotAFile,        // a device or another special file stands in the store's place
  TooLarge,        // the store holds more than kMaxStoreBytes
  Unreadable,      // the store exists but cannot be read
  WriteFailed,     // writing or replacing the file failed otherwise (a full disk, ...)
};

// A refused save: why, and the place it concerns (the folder for the folder causes, else the store
// or, through a link, the file it leads to; empty for NoLocation).
struct SaveProblem {
  Refusal cause = Refusal::WriteFailed;
  std::filesystem::path where;
  friend bool operator==(const SaveProblem&, const SaveProblem&) = default;
};

// Why a save that failed with `error` was refused, read from the store's location as it is now.
[[nodiscard]] SaveProblem explain(WriteError error);

// Told of each save the store refused, with its problem, and of the first save that succeeds after
// a refusal (none). Called on the thread that made the save, outside the store's locks; NotUtf8 and
// AbsentKey are not refusals of the store and are not told. An empty watcher tells no one.
using SaveWatcher = std::function<void(const std::optional<SaveProblem>&)>;
void set_save_watcher(SaveWatcher watcher);

// Inserts or replaces the entry and saves; success only when the file was written and moved over
// the store.
[[nodiscard]] WriteResult set(std::string_view key, std::string_view value);

// Removes the entry; success only when the key was present and the file was then saved. An absent
// key writes nothing (AbsentKey).
[[nodiscard]] WriteResult remove(std::string_view key);

// Receives the outcome of a queued change, on the writer thread.
using Completion = std::move_only_function<void(WriteResult)>;

// Queues the entry for the writer thread and returns at once (NotUtf8 refuses it unqueued).
// `done`, when given, gets the save's outcome; a change replaced by a later one for the same key
// before it was saved, or superseded by a direct set or remove of the key, never completes.
[[nodiscard]] WriteResult set_later(std::string_view key, std::string_view value,
                                    Completion done = {});
// Queues the removal of the key; `done` gets AbsentKey when the key was not in the store.
void remove_later(std::string_view key, Completion done = {});
// Waits until every change queued before the call is saved or refused and its completion has run
// (so a completion must not call flush).
void flush();
// How long the flush at quit waits for another process that holds the store's lock.
inline constexpr std::chrono::milliseconds kQuitLockWait{3000};
// The flush of a program that quits: waits until every change queued before the call is saved or
// refused, but for another process's lock on the store only `lock_wait` at most. Changes still
// waiting for the lock then are given up (reads still see them, and the next change made in this
// process saves them along); their keys are logged at warn level and returned, sorted. Empty when
// nothing was given up.
std::vector<std::string> flush_at_quit(std::chrono::milliseconds lock_wait = kQuitLockWait);
// Store files written by this process so far (each save is one write and one rename).
[[nodiscard]] std::uint64_t saves_written();
// Store files read and parsed by this process so far (reads of an unchanged store parse nothing).
[[nodiscard]] std::uint64_t store_parses();
// True once after a read met a store it could not read whole (unreadable, too large, lines that are
// not UTF-8); false until the next such read.
[[nodiscard]] bool take_read_problem();

// Building blocks of the three operations above.

// The store's path, or none when there is no location (no LUMO_PREFS_DIR and no per-user
// directory).
[[nodiscard]] std::optional<std::filesystem::path> store_path();
// The temporary sibling a save writes first: the store's file name with ".tmp" appended.
[[nodiscard]] std::filesystem::path temp_path(const std::filesystem::path& store);
// The whole file as a map (its UTF-8 lines); empty when missing or unreadable.
[[nodiscard]] Map load();
// Writes `map` whole through the temporary file. Does not check whether the existing store is
// readable (set and remove do that).
[[nodiscard]] WriteResult save(const Map& map);
// Parses file text (no UTF-8 check): one entry per line split at its first "="; a CR before the LF
// is dropped; empty lines and lines without "=" are skipped; the last line for a key wins.
[[nodiscard]] Map parse(std::string_view text);
// The file text of a map: one "escaped key=escaped value\n" line per entry, in key order.
[[nodiscard]] std::string serialize(const Map& map);

// Backslash -> "\\", "=" -> "\e", LF -> "\n", CR -> "\r"; everything else unchanged.
[[nodiscard]] std::string escape(std::string_view text);
// The reverse, lenient: "\x" for any other x gives x; a lone trailing backslash is dropped.
[[nodiscard]] std::string unescape(std::string_view text);

// The application id that names the store under LUMO_PREFS_DIR: LUMO_APP_ID when set, valid UTF-8
// and not empty, else the built-in id; made safe for use as a file name (see file.cpp).
[[nodiscard]] std::string application_id();
// The id fixed at build time.
[[nodiscard]] std::string_view builtin_application_id();

// The per-user configuration directory of the application (not created here):
// $LUMO_DATA_DIR/config when LUMO_DATA_DIR is absolute; otherwise $XDG_CONFIG_HOME or $HOME/.config
// (when absolute) followed by the application's directory name; none when no base applies.
[[nodiscard]] std::optional<std::filesystem::path> config_dir();
// The application id as a directory name: '"', '*', '/', ':', '<', '>', '?', '\', '|' and control
// characters become "_", then white space is trimmed; "lumo-app" when that leaves "", "." or "..".
[[nodiscard]] std::string safe_directory_name(std::string_view id);

}  // namespace lumo::prefs::file
