// What is asked of the sync service and when, how a fetched library and
// settings record are taken in, and where the sign-in token is kept. The
// client and the credential queue deliver their results on the message
// thread, where everything here runs.
#include "controller/LibrarySync.h"

#include <utility>

#include "controller/CloudSettings.h"
#include "controller/CloudTrackMapping.h"
#include "settings/MixSettingsStore.h"
#include "sync/CloudLibrary.h"
#include "sync/SyncJson.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// The service scripts/run-sync-server starts for a user on this machine.
constexpr const char* kDefaultSyncBaseUrl = "http://127.0.0.1:8787/api/";
constexpr const char* kTokenName = "sync/token";
constexpr const char* kLibUpdatedAtKey = "sync/libUpdatedAt";
constexpr const char* kSetUpdatedAtKey = "sync/setUpdatedAt";

template <typename Callback, typename... Args>
void tell(const Callback& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

juce::int64 storedStamp(const juce::PropertiesFile& settings, const char* key) {
    return settings.getValue(key, "0").getLargeIntValue();
}

}  // namespace

const juce::RelativeTime LibrarySync::pushDelay = juce::RelativeTime::seconds(1.0);

LibrarySync::LibrarySync(Catalogue& catalogue_, ActiveMixSettings& mix_, juce::PropertiesFile& settings_)
    : catalogue(catalogue_),
      mix(mix_),
      settings(settings_),
      credentials(settings_.getFile()),
      libUpdatedAt(storedStamp(settings_, kLibUpdatedAtKey)),
      setUpdatedAt(storedStamp(settings_, kSetUpdatedAtKey)),
      client(settings_.getValue("sync/baseUrl", kDefaultSyncBaseUrl)) {}

LibrarySync::~LibrarySync() = default;

void LibrarySync::start() {
    tell(onSignedOut);
    const std::string oldToken = settings.getValue(kTokenName).toStdString();
    if (settings.containsKey(kTokenName)) {
        // Out of the plain file at once, whatever the store will say: if it
        // refuses the token, this run keeps it in memory and the next asks
        // for a sign-in.
        settings.removeValue(kTokenName);
        settings.saveIfNeeded();
    }
    if (!oldToken.empty()) {
        showRestoredSignIn(oldToken);
        keepToken(oldToken);
        return;
    }
    // A keyring still locked from the desktop's start asks the user first:
    // the window runs on meanwhile, signed out until the answer.
    showStatus(zh("正在从系统钥匙串读取上次的登录…"));
    const int generation = signInGeneration;
    credentials.load(kTokenName, [this, generation](const CredentialQueue::Outcome& found) {
        // A sign-in made while the keyring was asked is the newer one.
        if (generation != signInGeneration) return;
        // No store answering means no saved sign-in.
        if (found.ok && !found.secret.empty())
            showRestoredSignIn(found.secret);
        else
            tell(onSignedOut);
    });
}

void LibrarySync::showRestoredSignIn(const std::string& token) {
    client.token = token;
    tell(onSignedIn, settings.getValue("sync/email").toStdString(), settings.getValue("sync/nickname").toStdString());
    showStatus({});
    showSyncStatus(zh("已恢复上次登录（token 未验证，同步时以服务端为准）"));
}

void LibrarySync::keepToken(const std::string& token) {
    const int generation = signInGeneration;
    credentials.save(kTokenName, token, [this, generation](const CredentialQueue::Outcome& stored) {
        // Signed out (or in again) meanwhile: that sign-in's own notice stands.
        if (generation != signInGeneration || stored.ok) return;
        const juce::String notice = zh("系统钥匙串不可用：这次登录只在本次运行有效，下次启动需要重新登录");
        showStatus(status.isEmpty() ? notice : status + zh("（") + notice + zh("）"));
    });
}

void LibrarySync::forgetToken() {
    // After any save still waiting for the keyring, so that one cannot put
    // the token back.
    ++signInGeneration;
    credentials.remove(kTokenName, nullptr);
    settings.removeValue(kTokenName);
    settings.saveIfNeeded();
}

// ---- the account panel's actions

void LibrarySync::sendCode(const std::string& email) {
    showStatus(zh("正在发送验证码…"));
    client.sendCode(email, [this](SyncResult r) {
        showStatus(r.ok ? zh("验证码已发送到邮箱，10 分钟内有效") : zh("发送失败：") + fromUtf8(r.message));
    });
}

void LibrarySync::signInByCode(const std::string& email, const std::string& code, const std::string& nickname) {
    showStatus(zh("正在登录…"));
    client.verifyCode(email, code, nickname, [this](SyncResult r) { takeLogin(r); });
}

void LibrarySync::signInByPassword(const std::string& email, const std::string& password) {
    showStatus(zh("正在登录…"));
    client.passwordLogin(email, password, [this](SyncResult r) { takeLogin(r); });
}

void LibrarySync::resetPassword(const std::string& email, const std::string& code, const std::string& newPassword,
                                const std::string& confirmation) {
    showStatus(zh("正在重置密码…"));
    client.passwordReset(email, code, newPassword, confirmation, [this](SyncResult r) {
        showStatus(r.ok ? zh("密码已重置，请用新密码登录") : zh("重置失败：") + fromUtf8(r.message));
    });
}

void LibrarySync::setPassword(const std::string& current, const std::string& newPassword,
                              const std::string& confirmation) {
    showStatus(zh("正在设置密码…"));
    client.setPassword(current, newPassword, confirmation, [this](SyncResult r) {
        showStatus(r.ok ? zh("密码已设置") : zh("设置失败：") + fromUtf8(r.message));
    });
}

void LibrarySync::rename(const std::string& nickname) {
    client.renameNickname(
        nickname, [this](SyncResult r) { showStatus(r.ok ? zh("昵称已改") : zh("改名失败：") + fromUtf8(r.message)); });
}

void LibrarySync::signOut() {
    client.logout([this](SyncResult) { signOutLocally(); });
}

void LibrarySync::takeLogin(const SyncResult& login) {
    if (!login.ok) {
        showStatus(zh("登录失败：") + fromUtf8(login.message));
        return;
    }
    // The client took the token from the answer already.
    ++signInGeneration;
    keepToken(login.token);
    settings.setValue("sync/email", fromUtf8(login.email));
    settings.setValue("sync/nickname", fromUtf8(login.nickname));
    settings.setValue("sync/expiresAt", juce::String(login.expiresAt));
    settings.saveIfNeeded();
    tell(onSignedIn, login.email, login.nickname);
    showStatus(zh("登录成功，正在同步…"));
    firstSyncAfterSignIn();
}

void LibrarySync::signOutLocally() {
    forgetToken();
    for (const char* key : {"sync/email", "sync/nickname", "sync/expiresAt"}) settings.removeValue(key);
    settings.saveIfNeeded();
    tell(onSignedOut);
    showStatus(zh("已退出登录，本地曲库保留"));
}

void LibrarySync::handleAuthExpired() {
    client.token.clear();
    forgetToken();
    tell(onSignedOut);
    showStatus(zh("登录已过期，请重新登录（本地曲库不受影响）"));
}

void LibrarySync::handleSyncFailure(const juce::String& what) {
    showSyncStatus(what + zh("失败，已保存在本机，稍后重试"));
    tell(onSyncFailed, zh("云端同步失败，已保存在本机"));
}

// ---- fetching

void LibrarySync::firstSyncAfterSignIn() {
    client.fetchLibrary([this](SyncResult r) {
        if (libraryFetchFailed(r)) return;
        juce::int64 updatedAt = 0;
        const std::vector<CloudTrack> cloud = parseCloudLibrary(r.rawBody, updatedAt);
        // Right after a sign-in the cloud's list is the base, whatever the
        // time stamps say; an empty cloud gets this machine's catalogue.
        if (cloud.empty()) {
            if (!catalogue.tracks().empty()) pushLibraryNow();
        } else {
            adoptCloudLibrary(cloud);
            libUpdatedAt = updatedAt;
            storeValue(kLibUpdatedAtKey, juce::String(libUpdatedAt));
        }
        showSyncStatus(zh("曲库已同步"));
    });
    client.fetchSettings([this](SyncResult r) {
        if (!r.ok) return;
        const juce::var body = juce::JSON::parse(r.rawBody);
        if (!isJsonObject(body) || adoptNewerSettings(body)) return;
        juce::DynamicObject* object = body["settings"].getDynamicObject();
        if (object == nullptr || object->getProperties().isEmpty()) pushSettingsNow();
    });
}

void LibrarySync::syncNow() {
    showSyncStatus(zh("正在同步…"));
    client.fetchLibrary([this](SyncResult r) {
        if (libraryFetchFailed(r)) return;
        juce::int64 updatedAt = 0;
        const std::vector<CloudTrack> cloud = parseCloudLibrary(r.rawBody, updatedAt);
        if (!cloud.empty() && updatedAt > libUpdatedAt) {
            adoptCloudLibrary(cloud);
            libUpdatedAt = updatedAt;
            storeValue(kLibUpdatedAtKey, juce::String(libUpdatedAt));
        }
        // The merged state goes back, so both sides hold it.
        pushLibraryNow();
    });
    client.fetchSettings([this](SyncResult r) {
        if (!r.ok) return;
        const juce::var body = juce::JSON::parse(r.rawBody);
        if (!isJsonObject(body)) return;
        adoptNewerSettings(body);
        // A record holding a choice this machine cannot take (made by a newer
        // version elsewhere) stays as it is: pushing ours back would undo it.
        // A change the user makes here is still pushed after the delay.
        if (!readCloudSettings(mix.get(), body["settings"]).refusedSome) pushSettingsNow();
    });
}

bool LibrarySync::libraryFetchFailed(const SyncResult& r) {
    if (r.ok) return false;
    if (r.unauthorised())
        handleAuthExpired();
    else
        handleSyncFailure(zh("拉取云端曲库"));
    return true;
}

bool LibrarySync::adoptNewerSettings(const juce::var& body) {
    const juce::var cloud = body["settings"];
    const juce::int64 updatedAt = jsonInt64(body["updatedAt"]);
    if (!isJsonObject(cloud) || updatedAt <= setUpdatedAt) return false;
    applyCloudSettings(cloud);
    setUpdatedAt = updatedAt;
    storeValue(kSetUpdatedAtKey, juce::String(setUpdatedAt));
    return true;
}

void LibrarySync::applyCloudSettings(const juce::var& cloud) {
    // What cannot be taken keeps this machine's value, unmarked: the cloud
    // record keeps the other machine's.
    const MixSettings applied = readCloudSettings(mix.get(), cloud).settings;
    if (juce::String error; !mix.set(applied, error)) juce::Logger::writeToLog(error);
    writeMixSettings(settings, mix.get());
    tell(onSettingsAdopted, applied);
}

void LibrarySync::adoptCloudLibrary(const std::vector<CloudTrack>& cloud) {
    const Catalogue::MergeCounts counts = catalogue.mergeSyncedTracks(tracksFromCloud(cloud));
    if (juce::String error; !catalogue.saveLibrary(Catalogue::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    tell(onLibraryAdopted);
    juce::String text = zh("云端曲库已拉取：新增 ") + juce::String(counts.added) + zh(" 首，更新 ") +
                        juce::String(counts.updated) + zh(" 首");
    if (counts.refused > 0) text << zh("，略过 ") << counts.refused << zh(" 条文件名不是单纯文件名的记录");
    showSyncStatus(text);
}

// ---- pushing

void LibrarySync::libraryChanged() {
    libraryDirty = true;
    libraryDirtySince = juce::Time::getCurrentTime();
}

void LibrarySync::settingsChanged() {
    settingsDirty = true;
    settingsDirtySince = juce::Time::getCurrentTime();
}

void LibrarySync::pushPendingChanges(juce::Time now) {
    // A change made while signed out is dropped: the next sign-in's
    // exchange decides what the cloud holds.
    if (libraryDirty && now - libraryDirtySince > pushDelay) {
        libraryDirty = false;
        if (isSignedIn()) pushLibraryNow();
    }
    if (settingsDirty && now - settingsDirtySince > pushDelay) {
        settingsDirty = false;
        if (isSignedIn()) pushSettingsNow();
    }
}

void LibrarySync::pushLibraryNow() {
    const juce::String body = libraryToCloudJson(toCloudTracks(catalogue.tracks()));
    client.pushLibrary(body, [this](SyncResult r) { takePushResult(r, true); });
}

void LibrarySync::pushSettingsNow() {
    client.pushSettings(mixSettingsToCloudJson(mix.get()), [this](SyncResult r) { takePushResult(r, false); });
}

void LibrarySync::takePushResult(const SyncResult& r, bool library) {
    if (r.ok) {
        if (r.updatedAt > 0) {
            juce::int64& updatedAt = library ? libUpdatedAt : setUpdatedAt;
            updatedAt = r.updatedAt;
            storeValue(library ? kLibUpdatedAtKey : kSetUpdatedAtKey, juce::String(updatedAt));
        }
        showSyncStatus(library ? zh("曲库已同步到云端") : zh("设置已同步到云端"));
        return;
    }
    if (r.unauthorised()) {
        handleAuthExpired();
        return;
    }
    handleSyncFailure(library ? zh("推送曲库") : zh("推送设置"));
    // Pending again: retried after the delay.
    if (library)
        libraryChanged();
    else
        settingsChanged();
}

// ---- small helpers

void LibrarySync::storeValue(const juce::String& key, const juce::String& value) {
    settings.setValue(key, value);
    settings.saveIfNeeded();
}

void LibrarySync::showStatus(const juce::String& text) {
    status = text;
    tell(onStatus, text);
}

void LibrarySync::showSyncStatus(const juce::String& text) { tell(onSyncStatus, text); }

}  // namespace quorvel
