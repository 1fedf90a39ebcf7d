/*
 * Answers a request by matching its selector against a table of prefixes and running the action of
 * the first row that fits. Where that row carries an access check, the check comes before the
 * action, and a refusal ends the request. A selector that fits no row is served by what it names
 * in the data tree. The actions send their replies to the request's socket; those that serve local
 * files first pass the client's path through anchor_client_path.
 */
#include "server/dispatch.h"

#include <cstring>

#include "config/server_config.h"
#include "ftp/ftp_gateway.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/error_reply.h"
#include "publish/document.h"
#include "publish/listdir.h"
#include "search/index_query.h"
#include "search/multi_index.h"
#include "server/document_rows.h"
#include "server/mail_folder_reply.h"
#include "server/selector_forms.h"
#include "server/url_redirect.h"

namespace {

constexpr int kMissingMessageMax = 512;  // the "does not exist" message: 511 characters

using Action = void (*)(DispatchRequest&);

// The check and the busy text go together: a row without a check leaves both null, since allowed
// then returns before it reads the text.
struct Row {
    const char* prefix;  // the selector's beginning; "" matches the empty selector and a tab
    AccessCheck check;   // the host's right asked first, or nullptr
    const char* busy;    // the reply when too many server processes run
    Action action;
};

// The selector must begin with prefix, which the matching row ensures. The result points into
// req.selector and is valid only while that string is unchanged.
const char* rest_after(const DispatchRequest& req, const char* prefix) {
    return req.selector.c_str() + std::strlen(prefix);
}

// The selector without its first character, anchored at the data root.
std::string path_of(const DispatchRequest& req) {
    // "1/docs" leaves "/docs" to be anchored. The callers serve rows whose prefix is not empty, so
    // there is a first character to skip.
    return anchor_client_path(req.selector.c_str() + 1);
}

void root_menu(DispatchRequest& req) {
    listdir(req.sock, "/", req.cmd.is_gplus, req.view, req.filter);
    LOGGopher(req.sock, "Root Connection");
}

void directory(DispatchRequest& req) {
    std::string path = path_of(req);
    listdir(req.sock, path.c_str(), req.cmd.is_gplus, req.view, req.filter);
    LOGGopher(req.sock, "retrieved directory %s", path.c_str());
}

void document(DispatchRequest& req) {
    std::string path = path_of(req);
    // The type character is passed along because the rows of several types share this action.
    send_document(req.sock, path.c_str(), req.selector[0], req.view, req.cmd.is_gplus);
    LOGGopher(req.sock, "retrieved file %s", path.c_str());
}

void byte_range(DispatchRequest& req) {
    std::optional<RangeSelector> r = parse_range_selector(req.selector.c_str());
    if (!r) {
        Abortoutput(req.sock, "Range specifier error");
        return;
    }
    std::string path = anchor_client_path(r->path.c_str());
    Debugf("Start: %d, ", r->start);
    Debugf("End: %d, ", r->end);
    Debugf("File: %s\n", path.c_str());
    printfile(req.sock, path.c_str(), r->start, r->end, req.cmd.is_gplus);
    LOGGopher(req.sock, "retrieved range %d - %d of file %s", r->start, r->end, path.c_str());
}

void index_search(DispatchRequest& req) {
    Do_IndexTrans(req.sock, path_of(req).c_str(), req.cmd, 1);
}

void multi_index(DispatchRequest& req) {
    std::string rest = anchor_client_path(rest_after(req, "mindex:"));
    do_mindexd(req.sock, rest.c_str(), req.cmd.search(), req.cmd.is_gplus, req.view);
}

void mail_folder(DispatchRequest& req) {
    mail_folder_reply(req.sock, path_of(req).c_str());
}

void ftp_gateway(DispatchRequest& req) {
    // Logged before the gateway runs, unlike a directory or a document, so the entry shows that
    // the request came, not that the transfer succeeded.
    LOGGopher(req.sock, "retrieved %s", req.selector.c_str());
    GopherFTPgw(req.sock, rest_after(req, "ftp:"), req.cmd);
}

void program_run(DispatchRequest& req) {
    std::optional<ExecSelector> e = parse_exec_selector(req.selector.c_str());
    if (!e) return;  // no ":" before a path: no reply
    std::string path = anchor_client_path(e->path.c_str());
    // The parameters of printfile have no place for program arguments, so the flag and the
    // arguments are put in these globals before the call.
    EXECflag = 1;
    EXECargs.set(e->args ? e->args->c_str() : nullptr);
    // A refused or missing program was not run: the log says so already, or nothing happened.
    if (printfile(req.sock, path.c_str(), 0, -1, req.cmd.is_gplus) == 0) return;
    LOGGopher(req.sock, "Executed %s %s", path.c_str(), e->args ? e->args->c_str() : "");
}

void wais_source(DispatchRequest& req) {
    std::string name = anchor_client_path(wais_source_name(req.selector.c_str()).c_str());
    SearchRemoteWAIS(req.sock, name.c_str(), req.cmd, req.view);
}

void wais_docid(DispatchRequest& req) {
    Fetchdocid(req.sock, req.cmd);
}

void url_redirect(DispatchRequest& req) {
    if (url_redirect_reply(req.sock, req.selector.c_str()) == 0)
        LOGGopher(req.sock, "sent on to %s", req.selector.c_str() + std::strlen(kUrlPrefix));
}

// Takes the selectors in "f" and "e" that are not "ftp:" or "exec:", so that they do not go on to
// by_file_type.
void no_reply(DispatchRequest&) {}

// Any other selector: by what the whole selector names.
void by_file_type(DispatchRequest& req) {
    std::string path = anchor_client_path(req.selector.c_str());
    // 1 is a directory and 0 something else that exists; any other result is answered as missing.
    switch (isadir(path.c_str())) {
        case 1:
            listdir(req.sock, path.c_str(), req.cmd.is_gplus, req.view, req.filter);
            LOGGopher(req.sock, "retrieved directory %s", path.c_str());
            return;
        case 0:
            printfile(req.sock, path.c_str(), 0, -1, req.cmd.is_gplus);
            LOGGopher(req.sock, "retrieved file %s", path.c_str());
            return;
        default: {
            std::string message = strformat("'%s' does not exist", req.selector.c_str());
            cut_to(message, kMissingMessageMax - 1);
            Abortoutput(req.sock, message.c_str());
        }
    }
}

// The order matters, as the first match wins: "mindex:", "ftp:" and "exec:" must stand before "m",
// "f" and "e". With "f" first, a gateway selector would end in no_reply. A one-character row goes
// by that character alone, so "games" is taken by the "g" row, with "ames" as its path, and does
// not reach by_file_type.
const Row kRows[] = {
    {"", nullptr, nullptr, root_menu},
    {"1", nullptr, nullptr, directory},
    {"0", nullptr, nullptr, document},
    {"9", nullptr, nullptr, document},
    {"I", nullptr, nullptr, document},
    {"g", nullptr, nullptr, document},
    {"s", nullptr, nullptr, document},
    {"h", nullptr, nullptr, document},
    {"R", nullptr, nullptr, byte_range},
    {"7", GDCCanSearch, kBusyNow, index_search},
    {"mindex:", GDCCanSearch, kBusyNow, multi_index},
    {"m", GDCCanBrowse, kBusyRightNow, mail_folder},
    {"ftp:", GDCCanFTP, kBusyNow, ftp_gateway},
    {"f", nullptr, nullptr, no_reply},
    {"exec:", GDCCanBrowse, kBusyRightNow, program_run},
    {"e", nullptr, nullptr, no_reply},
    {"waissrc:", GDCCanSearch, kBusyNow, wais_source},
    {"waisdocid:", GDCCanSearch, kBusyNow, wais_docid},
    {kUrlPrefix, nullptr, nullptr, url_redirect},
};

bool matches(const Row& row, const std::string& selector) {
    // Every string begins with "", and the root row stands first, so a plain prefix test would
    // send every selector to the root menu.
    if (row.prefix[0] == '\0') return selector.empty() || selector[0] == '\t';
    return begins_with(selector, row.prefix);
}

// The path a refusal names in the log: the whole selector for the gateway, else the
// selector after its first character.
std::string refused_path(const Row& row, const DispatchRequest& req) {
    if (std::strcmp(row.prefix, "ftp:") == 0) return req.selector;
    return path_of(req);
}

bool allowed(const Row& row, DispatchRequest& req) {
    if (row.check == nullptr) return true;
    return client_may(row.check, req.sock, row.busy, refused_path(row, req).c_str());
}

}  // namespace

void dispatch_request(DispatchRequest& req) {
    for (const Row& row : kRows) {
        if (!matches(row, req.selector)) continue;
        // Refused or served, the first matching row settles the request. Going on after a refusal
        // would try a "mindex:" selector again as "m", under a different right.
        if (allowed(row, req)) row.action(req);
        return;
    }
    by_file_type(req);
}
