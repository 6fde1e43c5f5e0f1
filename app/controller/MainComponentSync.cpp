// Cloud sync: what the window asks of the sync service and when, how a
// fetched library and settings record are taken in, and the account panel's
// actions. Everything here runs on the message thread; the client delivers
// its results there.
#include "controller/MainComponent.h"
#include "sync/CloudLibrary.h"
#include "sync/CloudSettings.h"
#include "sync/SyncJson.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// The service scripts/run-sync-server starts for a user on this machine.
constexpr const char* kDefaultSyncBaseUrl = "http://127.0.0.1:8787/api/";
constexpr const char* kTokenName = "sync/token";
const juce::RelativeTime kPushDelay = juce::RelativeTime::seconds(1.0);

}  // namespace

void MainComponent::startSync() {
    syncClient = std::make_unique<SyncClient>(userSettings->getValue("sync/baseUrl", kDefaultSyncBaseUrl));
    credentials = std::make_unique<CredentialQueue>(userSettings->getFile());
    libUpdatedAt = userSettings->getValue("sync/libUpdatedAt", "0").getLargeIntValue();
    setUpdatedAt = userSettings->getValue("sync/setUpdatedAt", "0").getLargeIntValue();
    wireAccountPanel();
    accountPanel.setLoggedOut();

    const std::string oldToken = userSettings->getValue(kTokenName).toStdString();
    if (userSettings->containsKey(kTokenName)) {
        // Out of the plain file at once, whatever the store will say: if it
        // refuses the token, this run keeps it in memory and the next asks
        // for a sign-in.
        userSettings->removeValue(kTokenName);
        userSettings->saveIfNeeded();
    }
    if (!oldToken.empty()) {
        showRestoredSignIn(oldToken);
        keepToken(oldToken);
        return;
    }
    // A keyring still locked from the desktop's start asks the user first:
    // the window runs on meanwhile, signed out until the answer.
    accountPanel.setStatus(zh("正在从系统钥匙串读取上次的登录…"));
    const int generation = signInGeneration;
    credentials->load(kTokenName, [this, generation](const CredentialQueue::Outcome& found) {
        // A sign-in made while the keyring was asked is the newer one.
        if (generation != signInGeneration) return;
        // No store answering means no saved sign-in.
        if (found.ok && !found.secret.empty())
            showRestoredSignIn(found.secret);
        else
            accountPanel.setLoggedOut();
    });
}

void MainComponent::showRestoredSignIn(const std::string& token) {
    syncClient->token = token;
    accountPanel.setLoggedIn(userSettings->getValue("sync/email").toStdString(),
                             userSettings->getValue("sync/nickname").toStdString());
    accountPanel.setStatus({});
    accountPanel.setSyncStatus(zh("已恢复上次登录（token 未验证，同步时以服务端为准）"));
}

void MainComponent::keepToken(const std::string& token) {
    tokenOnlyInMemory = false;
    const int generation = signInGeneration;
    credentials->save(kTokenName, token, [this, generation](const CredentialQueue::Outcome& stored) {
        // Signed out (or in again) meanwhile: that sign-in's own notice stands.
        if (generation != signInGeneration || stored.ok) return;
        tokenOnlyInMemory = true;
        accountPanel.setStatus(accountPanel.getStatusText().isEmpty()
                                   ? unrememberedSignInNotice()
                                   : accountPanel.getStatusText() + zh("（") + unrememberedSignInNotice() + zh("）"));
    });
}

juce::String MainComponent::unrememberedSignInNotice() const {
    return zh("系统钥匙串不可用：这次登录只在本次运行有效，下次启动需要重新登录");
}

void MainComponent::wireAccountPanel() {
    accountPanel.onSendCode = [this](const std::string& email) {
        accountPanel.setStatus(zh("正在发送验证码…"));
        syncClient->sendCode(email, [this](SyncResult r) {
            accountPanel.setStatus(r.ok ? zh("验证码已发送到邮箱，10 分钟内有效")
                                        : zh("发送失败：") + fromUtf8(r.message));
        });
    };
    accountPanel.onVerifyCode = [this](const std::string& email, const std::string& code, const std::string& nickname) {
        accountPanel.setStatus(zh("正在登录…"));
        syncClient->verifyCode(email, code, nickname, [this](SyncResult r) { onLoginSuccess(r); });
    };
    accountPanel.onPasswordLogin = [this](const std::string& email, const std::string& password) {
        accountPanel.setStatus(zh("正在登录…"));
        syncClient->passwordLogin(email, password, [this](SyncResult r) { onLoginSuccess(r); });
    };
    accountPanel.onPasswordReset = [this](const std::string& email, const std::string& code,
                                          const std::string& newPassword, const std::string& confirmation) {
        accountPanel.setStatus(zh("正在重置密码…"));
        syncClient->passwordReset(email, code, newPassword, confirmation, [this](SyncResult r) {
            accountPanel.setStatus(r.ok ? zh("密码已重置，请用新密码登录") : zh("重置失败：") + fromUtf8(r.message));
        });
    };
    accountPanel.onSetPassword = [this](const std::string& current, const std::string& newPassword,
                                        const std::string& confirmation) {
        accountPanel.setStatus(zh("正在设置密码…"));
        syncClient->setPassword(current, newPassword, confirmation, [this](SyncResult r) {
            accountPanel.setStatus(r.ok ? zh("密码已设置") : zh("设置失败：") + fromUtf8(r.message));
        });
    };
    accountPanel.onRename = [this](const std::string& nickname) {
        syncClient->renameNickname(nickname, [this](SyncResult r) {
            accountPanel.setStatus(r.ok ? zh("昵称已改") : zh("改名失败：") + fromUtf8(r.message));
        });
    };
    accountPanel.onLogout = [this] { syncClient->logout([this](SyncResult) { signOutLocally(); }); };
    accountPanel.onSyncNow = [this] { syncNow(); };
}

void MainComponent::onLoginSuccess(const SyncResult& login) {
    if (!login.ok) {
        accountPanel.setStatus(zh("登录失败：") + fromUtf8(login.message));
        return;
    }
    saveTokenToProps(login);
    accountPanel.setLoggedIn(login.email, login.nickname);
    accountPanel.setStatus(zh("登录成功，正在同步…"));
    firstSyncAfterLogin();
}

void MainComponent::saveTokenToProps(const SyncResult& login) {
    ++signInGeneration;
    keepToken(login.token);
    userSettings->setValue("sync/email", fromUtf8(login.email));
    userSettings->setValue("sync/nickname", fromUtf8(login.nickname));
    userSettings->setValue("sync/expiresAt", juce::String(login.expiresAt));
    userSettings->saveIfNeeded();
}

void MainComponent::forgetToken() {
    // After any save still waiting for the keyring, so that one cannot put
    // the token back.
    ++signInGeneration;
    credentials->remove(kTokenName, nullptr);
    userSettings->removeValue(kTokenName);
    userSettings->saveIfNeeded();
}

void MainComponent::signOutLocally() {
    forgetToken();
    for (const char* key : {"sync/email", "sync/nickname", "sync/expiresAt"}) userSettings->removeValue(key);
    userSettings->saveIfNeeded();
    accountPanel.setLoggedOut();
    accountPanel.setStatus(zh("已退出登录，本地曲库保留"));
}

void MainComponent::storeSyncValue(const juce::String& key, const juce::String& value) {
    userSettings->setValue(key, value);
    userSettings->saveIfNeeded();
}

void MainComponent::firstSyncAfterLogin() {
    syncClient->fetchLibrary([this](SyncResult r) {
        if (libraryFetchFailed(r)) return;
        juce::int64 updatedAt = 0;
        const std::vector<TrackMeta> cloud = parseSyncedLibrary(r.rawBody, updatedAt);
        // Right after a sign-in the cloud's list is the base, whatever the
        // time stamps say; an empty cloud gets this machine's catalogue.
        if (cloud.empty()) {
            if (!engine->tracks.empty()) pushLibraryNow();
        } else {
            adoptSyncedLibrary(cloud);
            libUpdatedAt = updatedAt;
            storeSyncValue("sync/libUpdatedAt", juce::String(libUpdatedAt));
        }
        accountPanel.setSyncStatus(zh("曲库已同步"));
    });
    syncClient->fetchSettings([this](SyncResult r) {
        if (!r.ok) return;
        const juce::var body = juce::JSON::parse(r.rawBody);
        if (!isJsonObject(body) || adoptNewerSettings(body)) return;
        const juce::var settings = body["settings"];
        juce::DynamicObject* object = settings.getDynamicObject();
        if (object == nullptr || object->getProperties().isEmpty()) pushSettingsNow();
    });
}

bool MainComponent::libraryFetchFailed(const SyncResult& r) {
    if (r.ok) return false;
    if (r.unauthorised())
        handleAuthExpired();
    else
        handleSyncFailure(zh("拉取云端曲库"));
    return true;
}

void MainComponent::syncNow() {
    accountPanel.setSyncStatus(zh("正在同步…"));
    syncClient->fetchLibrary([this](SyncResult r) {
        if (libraryFetchFailed(r)) return;
        juce::int64 updatedAt = 0;
        const std::vector<TrackMeta> cloud = parseSyncedLibrary(r.rawBody, updatedAt);
        if (!cloud.empty() && updatedAt > libUpdatedAt) {
            adoptSyncedLibrary(cloud);
            libUpdatedAt = updatedAt;
            storeSyncValue("sync/libUpdatedAt", juce::String(libUpdatedAt));
        }
        // The merged state goes back, so both sides hold it.
        pushLibraryNow();
    });
    syncClient->fetchSettings([this](SyncResult r) {
        if (!r.ok) return;
        const juce::var body = juce::JSON::parse(r.rawBody);
        if (!isJsonObject(body)) return;
        adoptNewerSettings(body);
        // A record holding a choice this machine cannot take (made by a newer
        // version elsewhere) stays as it is: pushing ours back would undo it.
        // A change the user makes here is still pushed by the debounce.
        if (!readCloudSettings(engine->mixSettings, body["settings"]).refusedSome) pushSettingsNow();
    });
}

bool MainComponent::adoptNewerSettings(const juce::var& body) {
    const juce::var settings = body["settings"];
    const juce::int64 updatedAt = jsonInt64(body["updatedAt"]);
    if (!isJsonObject(settings) || updatedAt <= setUpdatedAt) return false;
    applySettingsJson(settings);
    setUpdatedAt = updatedAt;
    storeSyncValue("sync/setUpdatedAt", juce::String(setUpdatedAt));
    return true;
}

std::vector<TrackMeta> MainComponent::parseSyncedLibrary(const juce::String& text, juce::int64& updatedAt) {
    return parseCloudLibrary(text, updatedAt);
}

void MainComponent::adoptSyncedLibrary(const std::vector<TrackMeta>& cloud) {
    const EngineAdapter::MergeCounts counts = engine->mergeSyncedTracks(cloud);
    if (juce::String error; !engine->saveLibrary(EngineAdapter::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    catalogueChanged();
    juce::String status = zh("云端曲库已拉取：新增 ") + juce::String(counts.added) + zh(" 首，更新 ") +
                          juce::String(counts.updated) + zh(" 首");
    if (counts.refused > 0) status << zh("，略过 ") << counts.refused << zh(" 条文件名不是单纯文件名的记录");
    accountPanel.setSyncStatus(status);
}

juce::String MainComponent::settingsToJson() const { return mixSettingsToCloudJson(engine->mixSettings); }

void MainComponent::applySettingsJson(const juce::var& settings) {
    if (!isJsonObject(settings)) return;
    // What cannot be taken keeps this machine's value, unmarked: the cloud
    // record keeps the other machine's.
    const MixSettings applied = readCloudSettings(engine->mixSettings, settings).settings;
    if (juce::String error; !engine->setMixSettings(applied, error)) juce::Logger::writeToLog(error);
    settingsPanel.loadFrom(applied);
    saveSettingsToProps();
}

void MainComponent::pushLibraryNow() {
    syncClient->pushLibrary(engine->serialiseLibraryForSync(), [this](SyncResult r) {
        takePushResult(r, libUpdatedAt, "sync/libUpdatedAt", zh("曲库已同步到云端"), zh("推送曲库"),
                       &MainComponent::markLibraryChanged);
    });
}

void MainComponent::pushSettingsNow() {
    syncClient->pushSettings(settingsToJson(), [this](SyncResult r) {
        takePushResult(r, setUpdatedAt, "sync/setUpdatedAt", zh("设置已同步到云端"), zh("推送设置"),
                       &MainComponent::markSettingsChanged);
    });
}

void MainComponent::takePushResult(const SyncResult& r, juce::int64& updatedAt, const char* key,
                                   const juce::String& done, const juce::String& what,
                                   void (MainComponent::*markChanged)()) {
    if (r.ok) {
        if (r.updatedAt > 0) {
            updatedAt = r.updatedAt;
            storeSyncValue(key, juce::String(updatedAt));
        }
        accountPanel.setSyncStatus(done);
        return;
    }
    if (r.unauthorised()) {
        handleAuthExpired();
        return;
    }
    handleSyncFailure(what);
    // Pending again: the debounce retries it.
    (this->*markChanged)();
}

void MainComponent::markLibraryChanged() {
    libraryDirty = true;
    libraryDirtySince = juce::Time::getCurrentTime();
}

void MainComponent::markSettingsChanged() {
    settingsDirty = true;
    settingsDirtySince = juce::Time::getCurrentTime();
}

void MainComponent::pushPendingChanges() {
    const juce::Time now = juce::Time::getCurrentTime();
    // A change made while signed out is dropped: the next sign-in's
    // exchange decides what the cloud holds.
    if (libraryDirty && now - libraryDirtySince > kPushDelay) {
        libraryDirty = false;
        if (!syncClient->token.empty()) pushLibraryNow();
    }
    if (settingsDirty && now - settingsDirtySince > kPushDelay) {
        settingsDirty = false;
        if (!syncClient->token.empty()) pushSettingsNow();
    }
}

void MainComponent::handleAuthExpired() {
    syncClient->token.clear();
    forgetToken();
    accountPanel.setLoggedOut();
    accountPanel.setStatus(zh("登录已过期，请重新登录（本地曲库不受影响）"));
}

void MainComponent::handleSyncFailure(const juce::String& what) {
    accountPanel.setSyncStatus(what + zh("失败，已保存在本机，稍后重试"));
    syncNoticeLabel.setText(zh("云端同步失败，已保存在本机"), juce::dontSendNotification);
}

}  // namespace quorvel
