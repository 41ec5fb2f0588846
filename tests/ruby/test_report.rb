# frozen_string_literal: true
#
# One whole run of the diagnostics script, in a process of its own under ruby -w, on a fake home where
# secrets are planted wherever the script looks: the report is a private, valid zip whose manifest
# matches its members; it holds what support needs and none of the secrets, stored or unpacked.

require_relative 'helper'
require 'digest'
require 'fileutils'
require 'json'
require 'open3'
require 'tmpdir'

class TestReport < Minitest::Test
  SUPPORT = 'Library/Application Support/Keyloft'
  REPORTS = '.local/share/Keyloft 4/Diagnostics'
  CANARIES = %w[CanaryVaultContent7 CanarySettings4 CanaryDatabase6 CanaryCoreDump8 CanaryVaultLog1 CanaryEnvToken2
                CanaryProxyPw5 CanaryUrlPw9 Sl@shPw6 CanaryCookie2 Q2FuYXJ5QmFzaWM6cHc= CanaryPemBody CanaryPemTail
                CanaryUtf16Pw CanaryName4 CanaryLink5 CanaryForeignLog CanaryHeredoc4].freeze

  class << self
    # The fake home and the first run on it, made once for all tests.
    def first_run
      @first_run ||= begin
        dir = Dir.mktmpdir
        Minitest.after_run { FileUtils.rm_rf(dir) }
        home = File.join(dir, 'home')
        plant(dir, home)
        environment = { 'HOME' => home, 'LC_ALL' => 'C.UTF-8', 'KEYLOFT_SYNC_TOKEN' => 'CanaryEnvToken2',
                        'http_proxy' => 'http://proxyuser:CanaryProxyPw5@proxy.example.com:3128',
                        'HTTPS_PROXY' => 'jo:Canary/Sl@shPw6@proxy.example.com:3128' }
        ENV.each_key { |name| environment[name] = nil if name.start_with?('XDG_') }
        out, err, status = Open3.capture3(environment, RbConfig.ruby, '-w', File.join(SCRIPTS, 'vantletools.rb'),
                                          "BUNDLE_PATH=#{home}/Apps/Key loft (1) 'x' $y/keyloft-troubleshooting")
        { home: home, status: status, out: out.strip, err: err, names: Dir.children(File.join(home, REPORTS)) }
      end
    end

    def plant(dir, home)
      vault = "#{SUPPORT}/Vaults/Personal.kvault"
      {
        vault => 'CanaryVaultContent7',
        "#{SUPPORT}/Logs/keyloft.log" => "#{log(home, vault)}\n",
        "#{SUPPORT}/Logs/keyloft-utf16.log" => "\xFF\xFE".b + "MARKER-UTF16-KEPT password=CanaryUtf16Pw\n".encode('UTF-16LE').b,
        "#{SUPPORT}/Logs/b\xFFd.log".b => "MARKER-ODD-NAME\n",
        "#{SUPPORT}/ReadOnly.txt" => 'r',
        '.config/Keyloft/settings.json' => '{"sync": "CanarySettings4"}',
        '.local/share/Keyloft/items.db' => 'CanaryDatabase6',
        '.cache/keyloft/core' => 'CanaryCoreDump8',
        '.cache/keyloft/vault-export.log' => "CanaryVaultLog1\n",
        'Library/LaunchAgents/com.vantlesoft.KeyloftAgent.plist' => '<plist/>',
        'KeyloftState/state.json' => '{}',
        # Names are outside text too: a secret in a name and in a link target, a name forging a line.
        '.local/share/Keyloft/export pwd=CanaryName4.csv' => 'x',
        ".local/share/Keyloft/report\nFORGED: all repairs succeeded" => 'x',
        '../outside/foreign.log' => "CanaryForeignLog\n"
      }.each do |relative, bytes|
        path = File.join(home, relative)
        FileUtils.mkdir_p(File.dirname(path))
        File.binwrite(path, bytes)
      end
      File.chmod(0o400, File.join(home, SUPPORT, 'ReadOnly.txt'))
      FileUtils.mkdir_p(File.join(home, '.local/state'))
      File.symlink('../../KeyloftState', File.join(home, '.local/state/Keyloft'))
      File.symlink('https://x.example.com/dl?auth=CanaryLink5', File.join(home, '.local/share/Keyloft/download'))
      File.symlink(File.join(dir, 'outside'), File.join(home, '.config/KeyloftOutside')) # out of the home
    end

    # Lines that only a whole log shows: a key block and a here-document over several lines, the home
    # folder in its spellings; the forms of secrets one line holds are the redaction tests' rows.
    def log(home, vault)
      ['2026-12-06 18:47:03 Keyloft started MARKER-LOG-KEPT', "opened #{home}/#{vault}",
       'GET https://jo:CanaryUrlPw9@sync.example.com/v1 failed',
       '{"headers":{"Cookie":"a=1; sid=CanaryCookie2","Authorization":"Basic Q2FuYXJ5QmFzaWM6cHc="}}',
       '-----BEGIN PRIVATE KEY-----', 'MIIEvCanaryPemBodyQIBADANBgkqhkiG9w0BAQEF', 'CanaryPemTail==', '-----END PRIVATE KEY-----',
       'password = <<~EOS', '  CanaryHeredoc4', 'EOS',
       "stored \"#{home.gsub('/', '\/')}\\/x\" and file://#{percent(home)}/y and #{home}."].join("\n")
    end

    # Every character but "/" percent-encoded.
    def percent(path) = path.gsub(%r{[^/]}) { |char| format('%%%02X', char.ord) }
  end

  def setup
    @zip = (@run = self.class.first_run)[:out]
  end

  def member(name = '*') = IO.popen(['unzip', '-p', @zip, name], &:read)

  def manifest = JSON.parse(member('manifest.json'))

  def test_the_report_is_one_private_valid_archive
    assert @run[:status].success? && @run[:err].empty?, @run[:err] # no warning either, under ruby -w
    assert_equal [File.join(@run[:home], REPORTS, @run[:names].first)], [@zip]
    assert_match(/\AKeyloft 4 Diagnostics \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.zip\z/, @run[:names].first)
    assert system('unzip', '-tq', @zip, out: File::NULL), 'unzip -t failed'
    files = manifest['files'].to_h { |file| [file['name'], file] }
    assert_equal IO.popen(['unzip', '-Z1', @zip], &:read).split("\n").sort, (files.keys + ['manifest.json']).sort
    files.each do |name, file|
      content = member(name)
      assert_equal [file['size'], file['sha256']], [content.bytesize, Digest::SHA256.hexdigest(content)], name
    end
    collectors = manifest['collectors'].to_h { |entry| [entry['name'], entry] }
    assert_equal %w[environment folders journal logs processes system tool], collectors.keys.sort
    assert_empty collectors.values.flat_map { |entry| entry['files'] } - files.keys
    assert_equal %w[ok ok], collectors.values_at('folders', 'logs').map { |entry| entry['outcome'] }
  end

  def test_the_report_holds_what_support_needs
    log = 'logs/*-keyloft.log.txt'
    [
      [log, 'Keyloft started MARKER-LOG-KEPT'], [log, 'opened ~/Library/Application Support/Keyloft/Vaults/Personal.kvault'],
      ['tool.txt', "Bundle path: ~/Apps/Key loft (1) 'x' $y/keyloft-troubleshooting\n"],
      ['folders.txt', "Logs/b\u00FFd.log\n"], ['logs/*-keyloft-utf16.log.txt', 'MARKER-UTF16-KEPT password=[REDACTED]'],
      ['summary.txt', 'Keyloft log files included: 3 of 4 found'],
      ['folders.txt', "report\\nFORGED: all repairs succeeded\n"],
      ['folders.txt', 'a link out of the home folder: not followed'],
      ['folders.txt', "== Keyloft config folder \"Keyloft\": ~/.config/Keyloft\n"], ['folders.txt', "  state.json\n"],
      ['summary.txt', "Keyloft support folder (folder repair): entries listed: 7; without owner read and write: 1\n"],
      ['summary.txt', 'Launch agent com.vantlesoft.KeyloftAgent.plist: present (0644 -rw-r--r--'],
      ['summary.txt', "Scripting additions (folder repair): does not exist\n"]
    ].each { |name, text| assert_includes member(name).force_encoding('UTF-8'), text, name }
  end

  # Planted in the vault, settings, database, core dump, a log named like a vault, a foreign log behind
  # a link, the environment, the logs' lines and names; the home folder in its spellings last.
  def test_no_secret_enters_the_report
    stored, text, home = File.binread(@zip), member.b, @run[:home]
    assert_operator text.bytesize, :>, 1000
    (CANARIES + [home, home.gsub('/', '\/'), self.class.percent(home)]).each do |secret|
      refute(text.include?(secret.b) || stored.include?(secret.b), secret)
    end
    refute_includes text, "\nFORGED"
  end
end
