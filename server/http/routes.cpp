#include "http/routes.h"

#include <cstdlib>
#include <functional>

#include "http/forwarded_client.h"
#include "http/json_input.h"

namespace quorvel::sync {
namespace {

using Public = std::function<Reply(const nlohmann::json& body, const std::string& clientAddress)>;
using Signed = std::function<Reply(const UserRecord& user, const std::string& token, const std::string& body,
                                   const std::string& clientAddress)>;
using WithBody = httplib::Server::HandlerWithContentReader;

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
}

enum class BodyRead { Complete, TooLarge, Broken };

// A body sent in chunks declares no length, so its size is counted here as
// it arrives; one whose declared length is above the limit is not read at
// all. `keep` false reads the body and drops it.
BodyRead readBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body,
                  bool keep = true) {
    size_t received = 0;
    bool tooLarge = false;
    bool complete = reader([&](const char* data, size_t length) {
        received += length;
        if (received > kMaxBodyBytes) {
            tooLarge = true;
            return false;
        }
        if (keep) body.append(data, length);
        return true;
    });
    const std::string declared = req.get_header_value("Content-Length");
    if (tooLarge || (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > kMaxBodyBytes))
        return BodyRead::TooLarge;
    return complete ? BodyRead::Complete : BodyRead::Broken;
}

// The answer to a body that was not read whole; false when it was.
bool refuseUnread(BodyRead read, httplib::Response& res) {
    if (read == BodyRead::Complete) return false;
    if (read == BodyRead::TooLarge)
        send(res, errorReply(413, "the request body is larger than 8 MiB"));
    else
        send(res, errorReply(400, "the request body could not be read"));
    // What is left of the body was never read: the connection cannot carry another request.
    res.set_header("Connection", "close");
    return true;
}

WithBody publicRoute(const std::vector<std::string>& proxies, Public action) {
    return
        [&proxies, action](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            std::string text, error;
            if (refuseUnread(readBody(req, reader, text), res)) return;
            nlohmann::json body;
            if (!parseObjectBody(text, body, error)) return send(res, errorReply(400, error));
            send(res, action(body, forwardedClient(req, proxies)));
        };
}

// A request without a body, made by a signed-in user.
httplib::Server::Handler signedRoute(Accounts& accounts, const std::vector<std::string>& proxies, Signed action) {
    return [&accounts, &proxies, action](const httplib::Request& req, httplib::Response& res) {
        UserRecord user;
        std::string token;
        Reply refusal;
        if (!accounts.authenticate(req.get_header_value("Authorization"), user, token, refusal))
            return send(res, refusal);
        send(res, action(user, token, "", forwardedClient(req, proxies)));
    };
}

// The same with a body, read only once the sign-in is known to be good.
WithBody signedBodyRoute(Accounts& accounts, const std::vector<std::string>& proxies, Signed action) {
    return [&accounts, &proxies, action](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        UserRecord user;
        std::string token, body;
        Reply refusal;
        if (!accounts.authenticate(req.get_header_value("Authorization"), user, token, refusal)) {
            if (!refuseUnread(readBody(req, reader, body, false), res)) send(res, refusal);
            return;
        }
        if (refuseUnread(readBody(req, reader, body), res)) return;
        send(res, action(user, token, body, forwardedClient(req, proxies)));
    };
}

// A signed-in request whose body must be a JSON object.
using SignedObject = std::function<Reply(const UserRecord& user, const std::string& token, const nlohmann::json& body,
                                         const std::string& clientAddress)>;
WithBody signedObjectRoute(Accounts& accounts, const std::vector<std::string>& proxies, SignedObject action) {
    return signedBodyRoute(accounts, proxies,
                           [action](const UserRecord& user, const std::string& token, const std::string& text,
                                    const std::string& clientAddress) {
                               nlohmann::json body;
                               std::string error;
                               if (!parseObjectBody(text, body, error)) return errorReply(400, error);
                               return action(user, token, body, clientAddress);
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

void installRoutes(httplib::Server& server, const std::string& basePath, const std::vector<std::string>& trustedProxies,
                   Accounts& accounts, Documents& documents, ServiceLog& log) {
    const std::vector<std::string>& p = trustedProxies;
    using namespace std::placeholders;
    const std::string& b = basePath;
    server.Post(b + "auth/send-code", publicRoute(p, std::bind(&Accounts::sendCode, &accounts, _1, _2)));
    server.Post(b + "auth/verify", publicRoute(p, std::bind(&Accounts::verifyCode, &accounts, _1, _2)));
    server.Post(b + "auth/password-login", publicRoute(p, std::bind(&Accounts::passwordLogin, &accounts, _1, _2)));
    server.Post(b + "auth/password-reset", publicRoute(p, std::bind(&Accounts::passwordReset, &accounts, _1, _2)));

    server.Post(b + "auth/password-set",
                signedObjectRoute(accounts, p, std::bind(&Accounts::passwordSet, &accounts, _1, _2, _3, _4)));
    server.Patch(
        b + "auth/profile",
        signedObjectRoute(accounts, p, [&accounts](const UserRecord& user, auto&, const nlohmann::json& body, auto&) {
            return accounts.rename(user, body);
        }));
    server.Get(b + "auth/password-status",
               signedRoute(accounts, p, [&accounts](const UserRecord& user, auto&, auto&, auto&) {
                   return accounts.passwordStatus(user);
               }));
    server.Get(b + "auth/me", signedRoute(accounts, p, [&accounts](const UserRecord& user, auto&, auto&, auto&) {
                   return accounts.me(user);
               }));
    server.Post(b + "auth/logout",
                signedBodyRoute(accounts, p, [&accounts](const UserRecord&, const std::string& token, auto&, auto&) {
                    return accounts.logout(token);
                }));

    server.Get(b + "library", signedRoute(accounts, p, [&documents](const UserRecord& user, auto&, auto&, auto&) {
                   return documents.fetchLibrary(user);
               }));
    server.Post(b + "library", signedBodyRoute(accounts, p,
                                               [&documents](const UserRecord& user, auto&, const std::string& body,
                                                            auto&) { return documents.pushLibrary(user, body); }));
    server.Get(b + "settings", signedRoute(accounts, p, [&documents](const UserRecord& user, auto&, auto&, auto&) {
                   return documents.fetchSettings(user);
               }));
    server.Post(b + "settings", signedBodyRoute(accounts, p,
                                                [&documents](const UserRecord& user, auto&, const std::string& body,
                                                             auto&) { return documents.pushSettings(user, body); }));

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
