#include "http/routes.h"

#include <functional>

#include "http/json_input.h"

namespace quorvel::sync {
namespace {

using Public = std::function<Reply(const nlohmann::json& body, const std::string& clientAddress)>;
using Signed = std::function<Reply(const UserRecord& user, const std::string& token, const httplib::Request&)>;

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
}

httplib::Server::Handler publicRoute(Public action) {
    return [action](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        std::string error;
        if (!parseObjectBody(req.body, body, error)) return send(res, errorReply(400, error));
        send(res, action(body, req.remote_addr));
    };
}

httplib::Server::Handler signedRoute(Accounts& accounts, Signed action) {
    return [&accounts, action](const httplib::Request& req, httplib::Response& res) {
        UserRecord user;
        std::string token;
        Reply refusal;
        if (!accounts.authenticate(req.get_header_value("Authorization"), user, token, refusal))
            return send(res, refusal);
        send(res, action(user, token, req));
    };
}

// A signed-in request whose body must be a JSON object.
httplib::Server::Handler signedObjectRoute(Accounts& accounts,
                                           std::function<Reply(const UserRecord&, const nlohmann::json&)> action) {
    return signedRoute(accounts, [action](const UserRecord& user, const std::string&, const httplib::Request& req) {
        nlohmann::json body;
        std::string error;
        if (!parseObjectBody(req.body, body, error)) return errorReply(400, error);
        return action(user, body);
    });
}

std::string statusMessage(int status) {
    switch (status) {
        case 400: return "the request is malformed";
        case 404: return "no such endpoint";
        case 405: return "this endpoint does not take that method";
        case 413: return "the request body is larger than 8 MiB";
        case 414: return "the request address is too long";
        default: return "HTTP " + std::to_string(status);
    }
}

}  // namespace

void installRoutes(httplib::Server& server, const std::string& basePath, Accounts& accounts, Documents& documents,
                   ServiceLog& log) {
    using namespace std::placeholders;
    const std::string& b = basePath;
    server.Post(b + "auth/send-code", publicRoute(std::bind(&Accounts::sendCode, &accounts, _1, _2)));
    server.Post(b + "auth/verify", publicRoute(std::bind(&Accounts::verifyCode, &accounts, _1, _2)));
    server.Post(b + "auth/password-login", publicRoute(std::bind(&Accounts::passwordLogin, &accounts, _1, _2)));
    server.Post(b + "auth/password-reset", publicRoute(std::bind(&Accounts::passwordReset, &accounts, _1, _2)));

    server.Post(b + "auth/password-set",
                signedObjectRoute(accounts, std::bind(&Accounts::passwordSet, &accounts, _1, _2)));
    server.Patch(b + "auth/profile", signedObjectRoute(accounts, std::bind(&Accounts::rename, &accounts, _1, _2)));
    server.Get(b + "auth/password-status", signedRoute(accounts, [&accounts](const UserRecord& user, auto&, auto&) {
                   return accounts.passwordStatus(user);
               }));
    server.Get(b + "auth/me",
               signedRoute(accounts, [&accounts](const UserRecord& user, auto&, auto&) { return accounts.me(user); }));
    server.Post(b + "auth/logout", signedRoute(accounts, [&accounts](const UserRecord&, const std::string& token,
                                                                     auto&) { return accounts.logout(token); }));

    server.Get(b + "library", signedRoute(accounts, [&documents](const UserRecord& user, auto&, auto&) {
                   return documents.fetchLibrary(user);
               }));
    server.Post(b + "library",
                signedRoute(accounts, [&documents](const UserRecord& user, auto&, const httplib::Request& req) {
                    return documents.pushLibrary(user, req.body);
                }));
    server.Get(b + "settings", signedRoute(accounts, [&documents](const UserRecord& user, auto&, auto&) {
                   return documents.fetchSettings(user);
               }));
    server.Post(b + "settings",
                signedRoute(accounts, [&documents](const UserRecord& user, auto&, const httplib::Request& req) {
                    return documents.pushSettings(user, req.body);
                }));

    server.set_payload_max_length(kMaxBodyBytes);
    // Statuses the HTTP layer sets without a handler (unknown path, body too
    // large) still answer in JSON with a message.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) send(res, errorReply(res.status, statusMessage(res.status)));
    });
    // Nothing here throws on purpose; should a library call do so, the
    // request fails alone and the service keeps running.
    server.set_exception_handler([&log](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        log.write("unexpected failure answering " + req.method + " " + req.path);
        send(res, errorReply(500, "internal error"));
    });
}

}  // namespace quorvel::sync
