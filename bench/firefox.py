"""Firefox ESR with Debian's uBlock Origin, as the bench runs it: its profile."""

import json
import shlex
import subprocess
from pathlib import Path

FIREFOX = "/usr/bin/firefox-esr"
# Where webext-ublock-origin-firefox puts it: Firefox's system scope, for every profile.
UBLOCK = Path("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/uBlock0@raymondhill.net")
SCOPE_SYSTEM = 8


def prefs(proxy_port):
    return {
        # The system scope's add-ons enabled, without asking: what the Debian package is for.
        "extensions.enabledScopes": 15,
        "extensions.autoDisableScopes": 0,
        "extensions.update.enabled": False,
        "extensions.update.autoUpdateDefault": False,
        "extensions.getAddons.cache.enabled": False,
        "extensions.systemAddon.update.enabled": False,
        "app.update.auto": False,
        "app.update.checkInstallTime": False,
        # No telemetry, studies or reports.
        "datareporting.policy.dataSubmissionEnabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "datareporting.usage.uploadEnabled": False,
        "telemetry.fog.test.localhost_port": -1,  # Glean's pings: none sent
        "toolkit.telemetry.enabled": False,
        "toolkit.telemetry.unified": False,
        "toolkit.telemetry.archive.enabled": False,
        "toolkit.telemetry.server": "",
        "toolkit.telemetry.newProfilePing.enabled": False,
        "toolkit.telemetry.firstShutdownPing.enabled": False,
        "toolkit.telemetry.shutdownPingSender.enabled": False,
        "toolkit.telemetry.updatePing.enabled": False,
        "toolkit.telemetry.bhrPing.enabled": False,
        "toolkit.coverage.opt-out": True,
        "toolkit.telemetry.coverage.opt-out": True,
        "app.shield.optoutstudies.enabled": False,
        "app.normandy.enabled": False,
        "browser.discovery.enabled": False,
        "browser.crashReports.unsubmittedCheck.autoSubmit2": False,
        # No first-run or what's-new pages, no default-browser question.
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "startup.homepage_welcome_url": "",
        "startup.homepage_welcome_url.additional": "",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.firstRunURL": "",
        "browser.uitour.enabled": False,
        "browser.newtabpage.enabled": False,
        "browser.newtabpage.activity-stream.feeds.telemetry": False,
        "browser.newtabpage.activity-stream.telemetry": False,
        "browser.newtabpage.activity-stream.showSponsored": False,
        "browser.newtabpage.activity-stream.showSponsoredTopSites": False,
        "browser.newtabpage.activity-stream.feeds.section.topstories": False,
        "browser.topsites.contile.enabled": False,
        # As Chromium's --disable-background-networking: nothing fetched while it is measured.
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "browser.safebrowsing.update.enabled": False,
        "browser.safebrowsing.downloads.remote.enabled": False,
        "browser.search.update": False,
        "browser.region.update.enabled": False,
        "browser.region.network.url": "",
        "messaging-system.rsexperimentloader.enabled": False,
        "media.gmp-manager.updateEnabled": False,
        "dom.push.connection.enabled": False,
        "network.trr.mode": 5,
        # The bench's proxy, for every scheme, as Chromium's --proxy-server.
        "network.proxy.type": 1,
        "network.proxy.http": "127.0.0.1",
        "network.proxy.http_port": proxy_port,
        "network.proxy.ssl": "127.0.0.1",
        "network.proxy.ssl_port": proxy_port,
        "network.proxy.share_proxy_settings": True,
        "network.proxy.no_proxies_on": "",
        # The remote agent leaves the profile as a user has it: none of its automation prefs.
        "remote.prefs.recommended": False,
        "browser.sessionstore.resume_from_crash": False,
    }


def parse_prefs(text):
    """'name=value ...' as --firefox-prefs gives them: a value JSON reads is taken as it reads."""
    out = {}
    for item in shlex.split(text):
        name, _, value = item.partition("=")
        try:
            out[name] = json.loads(value)
        except ValueError:
            out[name] = value
    return out


def make_profile(profile, proxy_port, ca_pem, extra=None):
    """A new profile: the prefs above (and extra's) in user.js and the bench's authority in its
    certificate database, as a user imports one (Settings, Certificates, Import, trusted for
    websites)."""
    profile.mkdir(parents=True)
    (profile / "user.js").write_text("".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n"
                                             for k, v in {**prefs(proxy_port), **(extra or {})}.items()))
    db = f"sql:{profile}"
    subprocess.run(["certutil", "-d", db, "-N", "--empty-password"], check=True, capture_output=True, timeout=60)
    subprocess.run(["certutil", "-d", db, "-A", "-t", "C,,", "-n", "Tolvane bench authority", "-i", str(ca_pem)],
                   check=True, capture_output=True, timeout=60)


def managed_storage(home):
    """uBlock Origin's settings as an administrator gives them (Firefox's managed storage, in
    the HOME): no list updates while it is measured, as Tolvane runs with --no-list-updates."""
    folder = home / ".mozilla" / "managed-storage"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{UBLOCK.name}.json").write_text(json.dumps({
        "name": UBLOCK.name, "description": "the bench's uBlock Origin settings", "type": "storage",
        "data": {"userSettings": [["autoUpdate", "false"]]}}))


def ublock_version():
    try:
        return json.loads((UBLOCK / "manifest.json").read_text()).get("version", "?")
    except (OSError, ValueError):
        return ""


def ublock_active(profile):
    """Whether the profile's add-on database has uBlock Origin, from the system scope, active."""
    try:
        addons = json.loads((profile / "extensions.json").read_text()).get("addons", [])
    except (OSError, ValueError):
        return False
    return any(a.get("id") == UBLOCK.name and a.get("active") and not a.get("userDisabled")
               and a.get("location") == "app-system-share" for a in addons)
