#include "server/do_command.h"
#include "server/proxy_front.h"
#include "server/tls_front.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "io/child_programs.h"
#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/request_cmd.h"
#include "io/served_path.h"
#include "io/sockets.h"
#include "object/error_reply.h"
#include "publish/ask_answers.h"
#include "publish/document.h"
#include "publish/script_env.h"
#include "server/command_field.h"
#include "server/dispatch.h"
#include "server/http_front.h"
#include "server/identity.h"
#include "server/item_info.h"
#include "server/load_limit.h"
#include "server/login_check.h"
#include "server/pid_file.h"
#include "server/view_choice.h"

namespace {

constexpr int kRequestLineSeconds = 60;  // a client has a minute to send its request line

const char* pids_dir() {
    return Config->pids_directory.value();
}

void request_timed_out() {
    LOGGopher(-1, "readline: Timed out!");
    menud_exit(-1);
}

void open_request_log() {
    const char* log_file = Config->log_file.value();
    if (log_file == nullptr || log_file[0] == '\0' || LOGFileDesc != kLogNone) return;
    LogDestination dest = LOGopen(log_file);
    if (dest.failed) {
        std::printf("Can't open the logfile: %s\n", log_file);
        std::fflush(stdout);
        menud_exit(-1);
    }
    LOGFileDesc = dest.desc;
}

// The pid file notes what the process does, when there is a pids directory.
bool pid_notes_on() {
    const char* dir = pids_dir();
    return dir != nullptr && dir[0] != '\0';
}

// While access rules are on, a client whose address cannot be read is refused: no rule can
// be applied to it.
bool refuse_unknown_peer(const RequestCmd& cmd, int sock) {
    if (!Config->access_rules_on || CurrentPeerIP[0] != '\0') return false;
    refuse_host(sock, cmd.selector() != nullptr ? cmd.selector() : "");
    return true;
}

// The identity the request is served as: the authenticated user, else the -u user.
std::optional<Identity> serving_identity(const LoginOutcome& login) {
    if (getuid() != 0) return std::nullopt;
    if (login.user) {
        std::optional<Identity> id = identity_of_user(login.user->c_str());
        if (id) return id;
    }
    return default_identity();
}

// Confines the process, creates its pid file, then takes on its identity. The client's name
// is looked up before a chroot, which leaves the resolver's files behind.
void confine(int sock, const std::optional<Identity>& id) {
    if (dochroot) CurrentPeerLookup();
    if (confine_to_data_root() != 0) {
        Abortoutput(sock, "Data_Dir dissappeared!");
        menud_exit(-1);
    }
    PIDcreate(id ? id->uid : getuid(), id ? id->gid : getgid());
    if (id && take_identity(*id) != 0) menud_exit(-1);
    if (id) Debugf("Successfully changed user privs to '%s'\n", id->name.c_str());
}

// The command field: the view asked for, item information, or an attribute menu. false when
// the request was answered here.
bool apply_command(RequestCmd& cmd, int sock, std::optional<std::string>& asked,
                   std::optional<std::string>& filter) {
    CommandField f = parse_command_field(cmd.command());
    switch (f.kind) {
        case CommandKind::kItemInfo:
            item_info(cmd, sock);
            return false;
        case CommandKind::kMalformed:
            Abortoutput(sock, "Malformed command");
            return false;
        case CommandKind::kAttrMenu: {
            std::string command = cmd.command();
            command[0] = '+';
            cmd.set_command(command.c_str());
            cmd.view.set(f.view->c_str());
            break;
        }
        default:
            break;
    }
    asked = f.view;
    filter = f.filter;
    return true;
}

// Ends the connection when the request's life is over, however it ended.
struct ConnectionEnd {
    ConnectionId conn;
    ~ConnectionEnd() { end_connection(conn); }
};

}  // namespace

int do_command(int sock) {
    ConnectionEnd end{connection_id(sock)};
    RequestCmd cmd;
    open_request_log();
    if (LoadTooHigh()) {
        Abortoutput(sock, "System is too busy right now. Please try again later.");
        menud_exit(-1);
    }
    set_timeout_hook(request_timed_out);
    set_client_deadline(kRequestLineSeconds);
    SOCKsetPeerOf(sock);
    if (!proxy_front(sock) || !tls_front_accept(sock)) return 0;
    NUMmenuds = PIDnumprocs(pids_dir());
    PIDopen(pids_dir());

    CMDsetLineHook(http_front);
    int rc = CMDfromNet(cmd, sock);
    if (rc == kCMDanswered) return 0;
    if (cmd.user.has_value()) CurrentUser = cmd.user;
    ServedPath served = served_path(cmd.selector());
    GDCevalDir(*Config, served.reach == Reach::kPath ? served.path.c_str() : nullptr);
    IsGplus = cmd.is_gplus;
    if (rc == kCMDtooLarge) {
        Abortoutput(sock, "Request data too large");
        return 0;
    }
    if (refuse_unknown_peer(cmd, sock)) return 0;
    LoginOutcome login = check_tickets_and_logins(cmd, sock);
    if (login.refused) return 0;
    // Nothing more is read from the client; its side stays open for the lingering close,
    // which waits for the client's end (after shutdown(SHUT_RD) every read ends at once), and
    // it is how a client that goes away while a program works for it is noticed.
    program_watch_client(sock);

    if (cmd.ask_data.count() > 0 && ASKsaveAnswers(cmd) != 0) {
        Abortoutput(sock, "Cannot write ask data");
        return 0;
    }
    confine(sock, serving_identity(login));
    if (pid_notes_on()) PIDwritef(pids_dir(), "connection from %s\n", CurrentPeerLookup());

    std::optional<std::string> asked, filter;
    if (!apply_command(cmd, sock, asked, filter)) return 0;
    std::optional<std::string> view = choose_view(cmd, asked);
    const char* view_text = view ? view->c_str() : nullptr;
    cmd.view.set(view_text);
    SetScriptEnvironment(cmd, view_text);
    std::string selector = view ? AddExtension(cmd, view_text) : std::string(cmd.selector());
    if (refuse_protected(login, selector.c_str(), sock)) return 0;
    if (pid_notes_on()) PIDwritef(pids_dir(), "%s to %s\n", selector.c_str(), CurrentPeerLookup());

    EXECflag = 0;
    if (cmd.ask_data.count() > 0 && !selector.empty() && selector[0] == '1') selector[0] = '0';
    Debugf("Attempting to get Selstr %s\n", selector.c_str());
    std::vector<char> filter_text;  // listdir splits the filter in place
    if (filter) {
        filter_text.assign(filter->begin(), filter->end());
        filter_text.push_back('\0');
    }
    DispatchRequest req{cmd, sock, selector, view_text, filter ? filter_text.data() : nullptr};
    dispatch_request(req);
    return 0;
}
