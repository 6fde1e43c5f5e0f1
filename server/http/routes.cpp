#include "http/routes.h"

#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "http/forwarded_client.h"
#include "http/guarded_server.h"
#include "http/json_input.h"
#include "http/request_screen.h"
#include "limits/address_slots.h"
#include "limits/client_address.h"
#include "limits/turns.h"

namespace quorvel::sync {
namespace {

using Public = std::function<Reply(const nlohmann::json& body, const std::string& clientAddress)>;
using Signed = std::function<Reply(const UserRecord& user, const std::string& token, const std::string& body,
                                   const std::string& clientAddress)>;
using WithBody = httplib::Server::HandlerWithContentReader;
// The client a request's limits count against (http/forwarded_client.h).
using ClientOf = std::function<std::string(const httplib::Request&)>;

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
}

// An answer sent before the request's body was read whole: the rest of the
// body is still on the connection, which therefore carries no further request.
void sendBeforeBody(httplib::Response& res, const Reply& reply) {
    send(res, reply);
    res.set_header("Connection", "close");
    closeConnectionAfterAnswer();
}

enum class BodyRead { Complete, TooLarge, Broken };

// A body sent in chunks declares no length, so its size is counted here as
// it arrives; one whose declared length is above the limit is not read at
// all.
BodyRead readBody(const httplib::Request& req, const httplib::ContentReader& reader, size_t limit, std::string& body) {
    const std::string declared = req.get_header_value("Content-Length");
    if (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > limit) return BodyRead::TooLarge;
    size_t received = 0;
    bool tooLarge = false;
    bool complete = reader([&](const char* data, size_t length) {
        received += length;
        if (received > limit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge) return BodyRead::TooLarge;
    return complete ? BodyRead::Complete : BodyRead::Broken;
}

std::string sizeText(size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

// The answer to a body that was not read whole; false when it was.
bool refuseUnread(BodyRead read, size_t limit, httplib::Response& res) {
    if (read == BodyRead::Complete) return false;
    if (read == BodyRead::TooLarge)
        sendBeforeBody(res, errorReply(413, "the request body is larger than " + sizeText(limit)));
    else
        sendBeforeBody(res, errorReply(400, "the request body could not be read"));
    return true;
}

// A large body's parse and checks take some ten times its size while they
// run; two at a time bounds what a burst of large pushes holds at once.
constexpr size_t kLargeBodyBytes = 1024 * 1024;

Turns& largeBodyTurns() {
    static Turns turns(2);
    return turns;
}

// glibc keeps what a large body's parse freed in its arenas; handing it back
// keeps the service's resident memory to what it is using.
void returnMemoryAfter(size_t bodyBytes) {
    if (bodyBytes > kLargeBodyBytes) malloc_trim(0);
}

// Password checks (Argon2) are slow and large on purpose. One client (an
// address, an IPv6 /64) has one running at a time, and only a few run or
// wait in all, so no stream of logins holds the request threads or the
// processors that other users' requests need; the rest are refused at once
// (429 for the client already checking, 503 when the service is full).
struct PasswordCheckSlots {
    AddressSlots perClient{1};
    AddressSlots inAll{4};
};

WithBody oneCheckPerClient(const std::shared_ptr<PasswordCheckSlots>& slots, const ClientOf& clientOf, WithBody route) {
    return [slots, clientOf, route](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        AddressSlots::Slot mine = slots->perClient.take(clientAddressKey(clientOf(req)));
        if (!mine) {
            res.set_header("Retry-After", "1");
            return sendBeforeBody(res, errorReply(429,
                                                  "a password check from this address is still running, "
                                                  "try again in a moment"));
        }
        AddressSlots::Slot turn = slots->inAll.take("");
        if (!turn) {
            res.set_header("Retry-After", "1");
            return sendBeforeBody(res,
                                  errorReply(503, "the service is busy checking passwords, try again in a moment"));
        }
        route(req, res, reader);
    };
}

// A sign-in request, which anyone may send: a client over its limit is
// refused before its body is read, and the body is small.
WithBody publicRoute(Accounts& accounts, const ClientOf& clientOf, Public action) {
    return [&accounts, clientOf, action](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        const std::string client = clientOf(req);
        if (!accounts.addressMayTry(client))
            return sendBeforeBody(res, errorReply(429, "too many sign-in attempts, try again in a few minutes"));
        std::string text, error;
        if (refuseUnread(readBody(req, reader, kMaxPublicBodyBytes, text), kMaxPublicBodyBytes, res)) return;
        nlohmann::json body;
        if (!parseObjectBody(text, body, error)) return send(res, errorReply(400, error));
        send(res, action(body, client));
    };
}

// A request without a body, made by a signed-in user.
httplib::Server::Handler signedRoute(Accounts& accounts, const ClientOf& clientOf, Signed action) {
    return [&accounts, clientOf, action](const httplib::Request& req, httplib::Response& res) {
        UserRecord user;
        std::string token;
        Reply refusal;
        if (!accounts.authenticate(req.get_header_value("Authorization"), user, token, refusal))
            return send(res, refusal);
        send(res, action(user, token, "", clientOf(req)));
    };
}

// The same with a body, read only once the sign-in is known to be good.
WithBody signedBodyRoute(Accounts& accounts, const ClientOf& clientOf, Signed action) {
    return [&accounts, clientOf, action](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        UserRecord user;
        std::string token, body;
        Reply refusal;
        if (!accounts.authenticate(req.get_header_value("Authorization"), user, token, refusal))
            return sendBeforeBody(res, refusal);
        if (refuseUnread(readBody(req, reader, kMaxBodyBytes, body), kMaxBodyBytes, res)) return;
        {
            std::optional<Turns::Turn> turn;
            if (body.size() > kLargeBodyBytes) turn.emplace(largeBodyTurns());
            send(res, action(user, token, body, clientOf(req)));
        }
        const size_t bodyBytes = body.size();
        std::string().swap(body);
        returnMemoryAfter(bodyBytes);
    };
}

// A signed-in request whose body must be a JSON object.
using SignedObject = std::function<Reply(const UserRecord& user, const std::string& token, const nlohmann::json& body,
                                         const std::string& clientAddress)>;
WithBody signedObjectRoute(Accounts& accounts, const ClientOf& clientOf, SignedObject action) {
    return signedBodyRoute(accounts, clientOf,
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

void installRoutes(httplib::Server& server, const ServiceConfig& config, Accounts& accounts, Documents& documents,
                   ServiceLog& log) {
    using namespace std::placeholders;
    auto proxies = std::make_shared<std::vector<std::string>>();
    std::string ignored;  // validateServiceConfig has refused a list that does not parse
    parseTrustedProxies(config.trustedProxies, *proxies, ignored);
    const ClientOf p = [proxies](const httplib::Request& req) { return forwardedClient(req, *proxies); };
    const std::string& b = config.basePath;
    auto checks = std::make_shared<PasswordCheckSlots>();
    server.Post(b + "auth/send-code", publicRoute(accounts, p, std::bind(&Accounts::sendCode, &accounts, _1, _2)));
    server.Post(b + "auth/verify", publicRoute(accounts, p, std::bind(&Accounts::verifyCode, &accounts, _1, _2)));
    server.Post(
        b + "auth/password-login",
        oneCheckPerClient(checks, p, publicRoute(accounts, p, std::bind(&Accounts::passwordLogin, &accounts, _1, _2))));
    server.Post(
        b + "auth/password-reset",
        oneCheckPerClient(checks, p, publicRoute(accounts, p, std::bind(&Accounts::passwordReset, &accounts, _1, _2))));

    server.Post(
        b + "auth/password-set",
        oneCheckPerClient(
            checks, p, signedObjectRoute(accounts, p, std::bind(&Accounts::passwordSet, &accounts, _1, _2, _3, _4))));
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

    server.set_pre_routing_handler(
        [origins = config.allowedOriginList(), proxies](const httplib::Request& req, httplib::Response& res) {
            if (refuseByHeaders(req, res, origins)) {
                if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
                    res.set_header("Connection", "close");
                    closeConnectionAfterAnswer();
                }
                return httplib::Server::HandlerResponse::Handled;
            }
            // A balancer's connection carries many clients' requests, so its
            // clients' open requests are capped one by one, like connections.
            if (isTrustedProxy(req.remote_addr, *proxies) &&
                !holdClientSlotForRequest(clientAddressKey(forwardedClient(req, *proxies)))) {
                sendBeforeBody(res, errorReply(429, "too many open requests from this address, try again in a moment"));
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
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
