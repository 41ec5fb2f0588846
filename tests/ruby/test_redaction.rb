# frozen_string_literal: true
#
# The redaction unit, row by row: realistic secrets in the forms they take in logs, environment values
# and names must be gone while the harmless words around them stay; harmless lines must come through
# unchanged; the home folder becomes "~" in every spelling.

require_relative 'helper'
require 'fileutils'
require 'tmpdir'

class TestRedaction < Minitest::Test
  include LeakCheck
  Redaction = Vantletools::Redaction

  # [line, the secret, words around it that must stay]
  SECRETS = [
    # Credentials in URLs and proxies, with or without a scheme, passwords with "/" and "@".
    ['https://svc:Xy7%2Fqq%40z@api.example.org/v2/items?limit=5', 'Xy7%2Fqq%40z', 'api.example.org/v2/items'],
    ['"url":"https:\/\/bob:Qm4!x8Lz@vault.example.com\/api"', 'Qm4!x8Lz', 'vault.example.com'],
    ['https://maria:Correct Horse@x.example.com/ leaked?', 'maria:Correct', 'x.example.com'],
    ['HTTPS_PROXY=squid:Bl4ck&Wh1te@squid.example.com:3128', 'Bl4ck&Wh1te', 'squid.example.com:3128'],
    # Every query value masked, names kept; fragments with values too.
    ['redirect https://app.example.com/#access_token=Tq9x8Lm2Kw&token_type=bearer', 'Tq9x8Lm2Kw', 'app.example.com'],
    ['https://hooks.example.com/reset?code=84jfKq2P&email=bob%40example.com', '84jfKq2P', 'hooks.example.com/reset'],
    ['callback?session=s%3A8fj2Kq.Lm0x&next=%2F', 's%3A8fj2Kq.Lm0x', 'callback?session='],
    ['https://example.com/login?pass=ab&cd;ef', 'ab&cd;ef', 'example.com/login'],
    ['data: password%25253DThr1ceEsc ok', 'Thr1ceEsc', 'data: password'],
    # Cookies keep their names; authorization values keep their scheme word.
    ['Cookie: sid=8f2kLq0Zx; theme=dark; csrftoken=Hq7Zk2Lm9Px', 'Hq7Zk2Lm9Px', 'csrftoken='],
    ["{'Authorization': 'Token 9f8e7d6c5b4a'}", '9f8e7d6c5b4a', "'Authorization': 'Token"],
    ['["Proxy-Authorization", "Basic cHJveHk6U2VjcjN0IQ=="]', 'cHJveHk6U2VjcjN0IQ==', 'Proxy-Authorization'],
    ['map[Authorization:[Bearer Lk2x9Qz7] Accept:[*/*]]', 'Lk2x9Qz7', 'map[Authorization:'],
    ['retrying with Bearer Lk2x9Qz7Mw after 401', 'Lk2x9Qz7Mw', 'after 401'],
    ["curl -H 'Authorization: token meadow lark' -H 'Accept: json' https://x", 'meadow lark', "-H 'Accept: json'"],
    ['wget --header="X-Api-Authorization: Digest username=\\"bob\\", response=\\"meadow\\"" https://x', 'meadow', 'https://x'],
    ["echo 'password=two words' > x", 'two words', '> x'],
    ['Authorization header (proxy): Custom meadow lark', 'meadow lark', 'Authorization header (proxy):'],
    # Key and value: symbols, spaces, quotes, escapes, any separator.
    ['{"password": "a\"b\\\\c-Secret9", "user": "jo"}', 'b\\\\c-Secret9', '"user": "jo"'],
    ['{\"password\":\"Esc4ped!Val\",\"id\":7}', 'Esc4ped!Val', '\"id\":7'],
    ['{"pin": 482913, "name": "card"}', '482913', '"name": "card"'],
    ['{"backupCodes": ["meadow lark", "quiet river"], "ok": true}', 'quiet river', '{"backupCodes": ['],
    ['export KEYLOFT_MASTER_PASSWORD="Blue Whale 77!"', 'Blue Whale 77!', 'export KEYLOFT_MASTER_PASSWORD='],
    ['<entry key="password">Ent!ry42</entry>', 'Ent!ry42', '<entry key="password">'],
    ['<key>SyncToken</key><string>Pl1stT0ken</string>', 'Pl1stT0ken', '<key>SyncToken</key>'],
    # A key that is secret through the word before it ("api key"), its value right after the colon.
    ['params {api_key:Xq9mZ2wL}', 'Xq9mZ2wL', 'params {api_key:'],
    # Keys as command-line flags.
    ['curl -u x --token plainword https://example.com', 'plainword', 'curl -u x --token'],
    # Secrets as the values of options whose names say nothing, on logged command lines.
    ["sshpass -p 'Xq9!mZ2w' ssh root@host", 'Xq9!mZ2w', 'ssh root@host'],
    ['mysqldump -u root -p"two words" db > x.sql', 'two words', 'db > x.sql'],
    ['openssl rsa -in k.pem -passin pass:meadow -out x', 'meadow', '-out x'],
    # Secrets fed to programs that read them from standard input.
    ["echo -n 'two words' | sudo -kS id", 'two words', 'sudo -kS id'],
    ["printf '%s\\n' meadow | passwd --stdin bob", 'meadow', 'printf'],
    ['sudo -S <<< meadow apt update', 'meadow', 'apt update'],
    ['chpasswd <<< bob:meadow', 'meadow', 'chpasswd <<< bob:'],
    ['echo meadow | docker login -u bob --password-stdin', 'meadow', '--password-stdin'],
    ['vncpasswd -f <<< meadow > vnc.pass', 'meadow', '> vnc.pass'],
    # Secrets programs take as plain words, and SQL's "IDENTIFIED BY".
    ['htpasswd -cb /etc/nginx/.htpasswd bob meadow', 'meadow', '/etc/nginx/.htpasswd bob'],
    ['rabbitmqctl add_user bob meadow && echo ok', 'meadow', '&& echo ok'],
    ['smbclient //srv/share meadow -U bob', 'meadow', 'smbclient //srv/share'],
    ['bw unlock meadow --raw', 'meadow', 'bw unlock'],
    ["CREATE USER 'app'@'%' IDENTIFIED BY 'two words';", 'two words', "CREATE USER 'app'@'%' IDENTIFIED BY '"],
    ['create user scott identified by meadow', 'meadow', 'create user scott identified by'],
    # Settings: one word after a weak key or an option, a name that ends in a secret, an index, a pair.
    ['requirepass Xq9mZ2wL # replicas too', 'Xq9mZ2wL', '# replicas too'],
    ['nmcli con mod home wifi-sec.psk Xq9mZ2wL', 'Xq9mZ2wL', 'wifi-sec.psk'],
    ['rootpw --plaintext Xq9mZ2wL', 'Xq9mZ2wL', 'rootpw --plaintext'],
    ['SSHPASS=Xq9mZ2wL sshpass -e ssh bob@host', 'Xq9mZ2wL', 'SSHPASS='],
    ['backup --dbpass Xq9mZ2wL -v', 'Xq9mZ2wL', '-v'],
    ['ldap_default_authtok = Xq9mZ2wL', 'Xq9mZ2wL', 'ldap_default_authtok ='],
    ['password[0]=Xq9mZ2wL', 'Xq9mZ2wL', 'password[0]='],
    ['{password, "two words"}', 'two words', '{password,'],
    # Labels in other languages; the random syntaxes of the fuzz test carry the keys of many more.
    ['用户密码是abc123xyz', 'abc123xyz', '用户密码'],
    ['كلمة المرور: Sahara2026!', 'Sahara2026!', 'كلمة'],
    # A qualifier between the key and its separator: whose, which, again.
    ['new_password/confirm: meadow', 'meadow', 'new_password/confirm:'],
    ['Password of user bob (old) = meadow', 'meadow', 'Password of user bob (old) ='],
    ['contraseña de la cuenta de juan: two words', 'two words', 'contraseña de la cuenta de juan:'],
    ['Password for https://vault.example.com (work): meadow', 'meadow', 'https://vault.example.com (work):'],
    ["parola d'ordine: Xq9mZ2wL", 'Xq9mZ2wL', "parola d'ordine:"],
    ['κωδικός πρόσβασης: Xq9mZ2wL', 'Xq9mZ2wL', 'κωδικός πρόσβασης:'],
    ['  psk="two words"', 'two words', 'psk='],
    ['Password for the admin user of the main database server: Xq9mZ2wL', 'Xq9mZ2wL', 'database server:'],
    # Known token prefixes, JWTs.
    ['charge with sk_live_51H8fLq2Zx9Kp4mN7vB3cR6t failed', 'sk_live_51H8fLq2Zx9Kp4mN7vB3cR6t', 'failed'],
    ['AWS key AKIA6QYAV6EGBAKPAE4Z used', 'AKIA6QYAV6EGBAKPAE4Z', 'used'],
    ['jwt eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U ok',
     'dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U', 'ok'],
    ['DefaultEndpointsProtocol=https;AccountName=kl;AccountKey=FR6KstKKsZ6T2ylBdwogbsdRkuGmJbvKNAuo03T+;EndpointSuffix=core',
     'FR6KstKKsZ6T2ylBdwogbsdRkuGmJbvKNAuo03T+', 'AccountName=kl'],
    # Short secrets without a key: 128-bit keys in base64, hex, base32 seeds, codes, cards, phrases.
    ['wrapped Hukr/aIioXrYSD1pimw5ng== stored', 'Hukr/aIioXrYSD1pimw5ng', 'stored'],
    ['url-safe xdHKjO0HM-NehksmVzl0ZHWT8cCJ2jcJ here', 'xdHKjO0HM-NehksmVzl0ZHWT8cCJ2jcJ', 'here'],
    ['hex key 3a182c5331e1c05e059aceb88861a104 set', '3a182c5331e1c05e059aceb88861a104', 'set'],
    ['seed LFE46FHG66AXPIAJ stored', 'LFE46FHG66AXPIAJ', 'stored'],
    ['manual entry: ml5s hslh nib7 knhr xtfd mjwt busb vvsp', 'ml5s hslh nib7 knhr', 'manual entry:'],
    ['secret key A3-ASWWYB-798JRY-LJVD4-23DC2-86TVM-H43EB', 'ASWWYB-798JRY-LJVD4', 'secret key'],
    ['your Secret Key is A3-K7P2QX-9RZ4MW-T8N3B-5VJ6C-W2H9D-L4X7E', 'K7P2QX-9RZ4MW-T8N3B', 'your Secret Key is'],
    ['codes 1a2b3-4c5d6 7e8f9-0a1b2', '7e8f9-0a1b2', 'codes'],
    ['paid with 4111 1111 1111 1111 today', '4111 1111 1111 1111', 'paid with'],
    ['card 5500-0000-0000-0004 declined', '5500-0000-0000-0004', 'declined'],
    ['mc 2223003122003222 ok', '2223003122003222', 'ok'],
    ['legal winner thank year wave sausage worth useful legal winner thank yellow',
     'wave sausage worth useful', nil],
    # Whole lines of private key blocks on one line (JSON-escaped).
    ['{"pem":"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nAbC=\n-----END PRIVATE KEY-----\n"}',
     'MIIEvQIBADANBgkqhkiG9w0BAQEFAASC', '-----END PRIVATE KEY-----'],
    # Secrets in paths.
    ['GET /reset/Tp1NWE5zjsP4nk7cnbp9EXhgIQVH/confirm', 'Tp1NWE5zjsP4nk7cnbp9EXhgIQVH', '/reset/']
  ].freeze

  # Lines that must come through unchanged.
  HARMLESS = [
    '2026-12-06T18:47:03.123+01:00 sync finished in 1.25 s', 'token expired for user, session restarted',
    'Password strength: weak', 'to bob_1234567890123456789012@mail.example.org',
    'uuid 123e4567-e89b-12d3-a456-426614174000 registered',
    'Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01) x86_64',
    'libqt6core6:amd64 6.4.2+dfsg-10 installed', 'Setting up libgdk-pixbuf2.0-0:amd64 (2.42.10+dfsg-1+deb12u1) ...',
    'keyloft-troubleshooting-helper exited with status 0 after 350 ms',
    'KeyloftSyncController: retrying in 30 s (attempt 3 of 5)',
    'org.freedesktop.DBus.Error.ServiceUnknown: The name org.gnome.SessionManager was not provided',
    'free space 12.5 GiB of 100.0 GiB (87% used)', 'Received signal 15 (SIGTERM), shutting down',
    'the key was rotated; the old key stays valid for 24 hours', 'cookie banner shown',
    'timestamp 1733510823123456789 and 20261206184703', 'XDG_CURRENT_DESKTOP=GNOME:GNOME-Classic',
    '[sudo] password for jo:', 'Enter password:', 'Bearer token missing from the request', 'Basic auth is disabled',
    'git describe: v4.2.1-17-g3a182c5', 'Removed session for user jo: logged out', 'pass code review: done',
    'ssh -p 2222 host && ls -p /tmp', 'openssl enc -passin env:PW', 'echo hello | sudo tee /etc/motd',
    'cat pw.txt | sudo -S ls', 'mysql -p db', 'password for user bob rejected: too short',
    'token for the sync of vault 3 at 10:22:03 UTC', 'the disk identified by serial 1234 is gone',
    'SUDO_ASKPASS=/usr/bin/ssh-askpass', 'bypass 10.0.0.1', 'session optional pam_systemd.so'
  ].freeze

  # [a line holding the home folder /home/alice, what it must become]
  HOME_ROWS = [
    ['/home/alice/a and /home/alice', '~/a and ~'], ['opened /home/alice.', 'opened ~.'],
    ['cwd=/home/alice, files: 3', 'cwd=~, files: 3'], ['"\/home\/alice\/Documents"', '"~\/Documents"'],
    ['file:///home/alice/Vault%20Backup', 'file://~/Vault%20Backup'], ['file:///home/%61lice/x', 'file://~/x'],
    ['%2Fhome%2Falice%2Fx', '~%2Fx'], ['/home/./alice/x', '~/x'], ['/home/bob/../alice/x', '~/x'],
    ["'/home/alice'", "'~'"], ['/home/alice2/x', '/home/alice2/x'], ['/srv/home/alice/x', '/srv/home/alice/x']
  ].freeze

  # [a file or link name, the secret it holds or nil, what must stay]
  NAME_ROWS = [
    ['export pwd=Hunter2!.csv', 'Hunter2!', 'export pwd='],
    ['export_pwd_Hunter3.csv', 'Hunter3', 'export_pwd'],
    ['password Sunny-Day-7.txt', 'Sunny-Day-7', 'password'],
    ['passwords.csv', nil, 'passwords.csv'],
    ['backup-token-9fLq2Zx9Kp4mN7vB3cR6.json', '9fLq2Zx9Kp4mN7vB3cR6', 'backup-token'],
    ["a\rb\tc\u2028d\u202Ee\e[1m", nil, 'a\rb\tc\u2028d\u202Ee\e[1m'],
    ['Keyloft 4.log', nil, 'Keyloft 4.log']
  ].freeze

  def setup
    @redact = Redaction::Redactor.new('/home/alice')
  end

  # Each row the block finds wrong gives a message; all are listed at once.
  def assert_rows(rows)
    wrong = rows.filter_map { |row| yield(*row) }
    assert_empty wrong, wrong.join("\n")
  end

  # Lines and names alike: the secret gone, the words around it kept, no control character left.
  def test_secrets_are_gone_and_the_context_stays
    rows = SECRETS.map { |row| [:line, *row] } + NAME_ROWS.map { |row| [:name, *row] }
    assert_rows(rows) do |kind, text, secret, kept|
      out = @redact.public_send(kind, text)
      piece = secret && leaked_piece(out, text, secret)
      next "#{text.inspect} → #{out.inspect}: #{piece.inspect} left" if piece || (secret && !out.include?(Redaction::MASK))
      next "#{text.inspect} → #{out.inspect}: lost #{kept.inspect}" if kept && !out.include?(kept)
      next "#{text.inspect} → #{out.inspect}: a control character" if out.match?(/[\u0000-\u001F\u007F-\u009F\u2028\u2029\u202A-\u202E]/)
    end
  end

  def test_harmless_lines_and_the_home_folder_in_every_spelling
    assert_rows(HARMLESS.map { |line| [line, line] } + HOME_ROWS) do |line, expected|
      (out = @redact.line(line)) == expected ? nil : "#{line.inspect} → #{out.inspect}, not #{expected.inspect}"
    end
  end

  # A home reached through a symbolic link among its parents, written in the resolved form.
  def test_home_through_symbolic_links
    Dir.mktmpdir do |root|
      FileUtils.mkdir_p(File.join(root, 'var', 'home', 'alice'))
      File.symlink(File.join(root, 'var', 'home'), File.join(root, 'home'))
      redact = Redaction::Redactor.new(File.join(root, 'home', 'alice'))
      assert_equal 'opened ~/x and ~/y', redact.line("opened #{root}/var/home/alice/x and #{root}/home/alice/y")
    end
  end

  def test_environment_proxies_keep_scheme_host_and_port
    {
      'http://u:Zq4!x/y@z@proxy.example.com:8080/' => 'http://[REDACTED]@proxy.example.com:8080',
      'socks5://jo:pw@127.0.0.1:1080,http://proxy2:80' => 'socks5://[REDACTED]@127.0.0.1:1080,http://proxy2:80'
    }.each { |value, expected| assert_equal expected, @redact.environment('https_proxy', value) }
    assert_equal 'localhost,.example.com', @redact.environment('no_proxy', 'localhost,.example.com')
    assert_equal 'a\\nFORGED: yes', @redact.environment('BROWSER', "a\nFORGED: yes")
  end

  def test_decoding_reads_every_encoding_before_redaction
    line = 'password=Utf16Secret!'
    [["\xFF\xFE", 'UTF-16LE'], ["\xFE\xFF", 'UTF-16BE'], ['', 'UTF-16LE'], ['', 'UTF-16BE']].each do |mark, encoding|
      assert_equal ['password=[REDACTED]'], @redact.document(mark.b + line.encode(encoding).b), encoding
    end
    assert_equal 'Paßwort=[REDACTED]', @redact.line("Pa\xDFwort=Geheim!1".b)
    assert_equal 'café \\x81 ok', @redact.line("caf\xE9 \x81 ok".b)
  end

  # Key blocks, YAML blocks and here-documents over several lines, also when the tail cut off a block's
  # start: [lines, the indices of those masked].
  BLOCKS = {
    ['-----BEGIN RSA PRIVATE KEY-----', 'Proc-Type: 4,ENCRYPTED', 'MIIEowIBAAKCAQEAx7Vb3kLq9',
     'Zx8Kp2mN7vB3cR6tY1wE5uI0oA2sD', 'AbC=', '-----END RSA PRIVATE KEY-----', 'after the key'] => [0, 1, 2, 3, 4, 5],
    ['Zx8Kp2mN7vB3cR6tY1wE5uI0oA2sD', 'AbC=', '-----END RSA PRIVATE KEY-----', 'after the key'] => [0, 1, 2],
    ['-----BEGIN OPENSSH PRIVATE KEY-----', 'b3BlbnNzaC1rZXktdjEAAAAABG5v', 'Zz=='] => [0, 1, 2],
    ['PuTTY-User-Key-File-3: ssh-ed25519', 'Private-Lines: 1', 'AAAAIDx7Vb3kLq9', 'Private-MAC: ab'] => [2],
    ['sync:', '  password: |', '    Line0ne!', '    Line2two', '  user: jo'] => [2, 3],
    ['password:', '  Bare!Value9', 'next: 1'] => [1],
    ['token: >-', '  Folded!9', 'next: 1'] => [1],
    ['password = <<~EOS', '  Line0ne!', '  two words', 'EOS', 'after = 1'] => [1, 2],
    ["api_token = <<-'END'", "\tmeadow", "\tEND", 'END'] => [1],
    ['api_key <<EOT', '  Line0ne!', 'two words', 'EOT', 'after = 1'] => [1, 2],
    ["Password of user bob (old) <<-'END'", "\tmeadow", "\tEND", 'done'] => [1],
    ['std::cout << token <<endl;', 'next line'] => [],
    ['password = """', 'meadow lark', '"""', 'after = 1'] => [1],
    ['sudo -S <<EOF', 'meadow', 'EOF', 'done'] => [1],
    ['x = 1 << 2', 'cat <<EOF > notes.txt', 'hello', 'EOF'] => []
  }.freeze

  def test_blocks_across_lines
    BLOCKS.each do |rows, masked|
      expected = rows.each_with_index.map do |row, index|
        next row unless masked.include?(index)

        row.start_with?('-----BEGIN') ? "#{row}[REDACTED]" : row.sub(/\A(\s*).*?(-----END.*)?\z/, '\1[REDACTED]\2')
      end
      assert_equal expected, @redact.lines(rows)
    end
    # A header folded onto deeper indented lines.
    assert_equal ['Authorization: Digest [REDACTED]', '  [REDACTED]', 'Accept: json'],
                 @redact.lines(['Authorization: Digest username="bob",', '  response="meadow"', 'Accept: json'])
    # A here-document that ends the value.
    assert_equal ['API_KEY=[REDACTED]', '[REDACTED]', 'EOF', ')'], @redact.lines(["API_KEY=$(cat <<'EOF'", 'meadow', 'EOF', ')'])
    # A setting's name and its value on lines of their own; another setting's value stays.
    assert_equal ['- name: DB_PASSWORD', '  value: "[REDACTED]"', '- name: LOG_LEVEL', '  value: debug'],
                 @redact.lines(['- name: DB_PASSWORD', '  value: "meadow"', '- name: LOG_LEVEL', '  value: debug'])
  end
end
