# frozen_string_literal: true
#
# The redaction unit, row by row: realistic secrets in the forms they take in logs, environment values
# and names must be gone while the harmless words around them stay; harmless lines must come through
# unchanged; the home folder becomes "~" in every spelling.

require_relative 'helper'
require 'tmpdir'

class TestRedaction < Minitest::Test
  include LeakCheck
  Redaction = Vantletools::Redaction

  # [line, the secret, words around it that must stay]
  SECRETS = [
    # Credentials in URLs and proxies, with or without a scheme, passwords with "/" and "@".
    ['proxy: proxyuser:Tr4p!d00r@proxy.corp.example:3128', 'Tr4p!d00r', 'proxy.corp.example:3128'],
    ['via jdoe:s3cr3t/p4ss@10.0.0.5:8080 failed', 's3cr3t/p4ss', '10.0.0.5:8080 failed'],
    ['GET http://admin:p@ss/w@rd!9@router.lan/status', 'p@ss/w@rd!9', 'router.lan/status'],
    ['https://svc:Xy7%2Fqq%40z@api.example.org/v2/items?limit=5', 'Xy7%2Fqq%40z', 'api.example.org/v2/items'],
    ['postgres://keyloft:Lk9#mZ2$vQ@db.internal:5432/keyloft', 'Lk9#mZ2$vQ', 'db.internal:5432/keyloft'],
    ['mongodb+srv://app:W8vz!Rq2@cluster0.ab1cd.mongodb.net/prod', 'W8vz!Rq2', 'cluster0.ab1cd.mongodb.net'],
    ['redis://:Gh7#kLq2pZ@cache.local:6379/0', 'Gh7#kLq2pZ', 'cache.local:6379'],
    ['sync url https://jo:hunter2@sync.keyloft.example/v1 unreachable', 'hunter2', 'unreachable'],
    ['ftp://anonymous:guest?pw#1@files.example.net/pub', 'guest?pw#1', 'files.example.net/pub'],
    ['"url":"https:\/\/bob:Qm4!x8Lz@vault.example.com\/api"', 'Qm4!x8Lz', 'vault.example.com'],
    ['https://maria:Correct Horse@x.example.com/ leaked?', 'maria:Correct', 'x.example.com'],
    ['git clone https://oauth2:glpat-9xKq2LmZr4TnB8vWc1Yd@gitlab.example.com/team/app.git',
     'glpat-9xKq2LmZr4TnB8vWc1Yd', 'gitlab.example.com/team/app.git'],
    ['user:P4ss:with:colons@host.example.com:22', 'P4ss:with:colons', 'host.example.com:22'],
    ['HTTPS_PROXY=squid:Bl4ck&Wh1te@squid.example.com:3128', 'Bl4ck&Wh1te', 'squid.example.com:3128'],
    # Every query value masked, names kept; fragments with values too.
    ['/cb?access_token=ya1b2c3d4e5f6&state=xyz', 'ya1b2c3d4e5f6', '/cb?access_token='],
    ['GET /api/v1/items?apikey=fA93kdLq0Zp&page=2 HTTP/1.1', 'fA93kdLq0Zp', 'HTTP/1.1'],
    ['https://maps.example.com/tile?x=1&sig=Zk39fLq0PwX2mN8vT&y=2', 'Zk39fLq0PwX2mN8vT', 'maps.example.com/tile'],
    ['https://s3.example.com/b/o?X-Amz-Credential=AKIAFPAWXOFNWN5SVKPH%2F20261206&X-Amz-Signature=6f0013b6a4e8',
     'AKIAFPAWXOFNWN5SVKPH', 's3.example.com/b/o'],
    ['redirect https://app.example.com/#access_token=Tq9x8Lm2Kw&token_type=bearer', 'Tq9x8Lm2Kw', 'app.example.com'],
    ['https://hooks.example.com/reset?code=84jfKq2P&email=bob%40example.com', '84jfKq2P', 'hooks.example.com/reset'],
    ['download?auth=Zm9vYmFyYmF6cXV4 done', 'Zm9vYmFyYmF6cXV4', 'done'],
    ['callback?session=s%3A8fj2Kq.Lm0x&next=%2F', 's%3A8fj2Kq.Lm0x', 'callback?session='],
    ['open link ?pin=4711&user=7', '4711', 'open link'],
    ['https://example.com/login?pass=ab&cd;ef', 'ab&cd;ef', 'example.com/login'],
    # Cookies keep their names; authorization values keep their scheme word.
    ['Cookie: sid=8f2kLq0Zx; theme=dark; csrftoken=Hq7Zk2Lm9Px', '8f2kLq0Zx', 'Cookie: sid='],
    ['Cookie: sid=8f2kLq0Zx; theme=dark; csrftoken=Hq7Zk2Lm9Px', 'Hq7Zk2Lm9Px', 'csrftoken='],
    ['Set-Cookie: __Host-session=Vb7pQ2xK9; Path=/; Secure; HttpOnly', 'Vb7pQ2xK9', 'Set-Cookie: __Host-session='],
    ['{"cookie": "a=Qw3rTy7; b=Zx8Cv9Bn"}', 'Zx8Cv9Bn', '{"cookie": "a='],
    ['cookies=remember_me=Lq8x2Kd0Zp', 'Lq8x2Kd0Zp', 'cookies='],
    ['Authorization: Basic am9objpQNHNzdzByZCE=', 'am9objpQNHNzdzByZCE=', 'Authorization: Basic'],
    ['> authorization: Bearer mF_9.B5f-4.1JqM', 'mF_9.B5f-4.1JqM', 'authorization: Bearer'],
    ['{"headers":{"Authorization":"Basic dXNlcjpUcjB1YjRkb3Iz","Accept":"*/*"}}', 'dXNlcjpUcjB1YjRkb3Iz', '"Accept":"*/*"'],
    ["{'Authorization': 'Token 9f8e7d6c5b4a'}", '9f8e7d6c5b4a', "'Authorization': 'Token"],
    ['{"name":"Authorization","value":"Bearer Zq8x7Lm2Pw0Kd"}', 'Zq8x7Lm2Pw0Kd', '"name":"Authorization"'],
    ['["Proxy-Authorization", "Basic cHJveHk6U2VjcjN0IQ=="]', 'cHJveHk6U2VjcjN0IQ==', 'Proxy-Authorization'],
    ['authorization=Digest username="jo", response="6629fae49393a05397450978507c4ef1"',
     '6629fae49393a05397450978507c4ef1', 'authorization='],
    ['map[Authorization:[Bearer Lk2x9Qz7] Accept:[*/*]]', 'Lk2x9Qz7', 'map[Authorization:'],
    ['sent header x-api-key: 7Hq2Lm9Zx0Pk', '7Hq2Lm9Zx0Pk', 'sent header x-api-key:'],
    ['request failed, bearer eyQ2LmZx9Pq8 rejected', 'eyQ2LmZx9Pq8', 'rejected'],
    ['Basic cm9vdDp0b29y in retry', 'cm9vdDp0b29y', 'in retry'],
    # Key and value: symbols, spaces, quotes, escapes, any separator.
    ['password=Zq4!x;Rt&u8', 'Zq4!x;Rt&u8', 'password='],
    ['password = "Zq4!x;Rt&u8 and more"', 'Zq4!x;Rt&u8 and more', 'password = "'],
    ["password: 'it''s-S3cret'", "it''s-S3cret", 'password:'],
    ['passphrase: correct horse battery staple', 'correct horse battery staple', 'passphrase:'],
    ['"password"=>"Gr33n!Apple#42"', 'Gr33n!Apple#42', '"password"=>'],
    [':password => "Gr33n!Apple#43"', 'Gr33n!Apple#43', ':password =>'],
    ['{"password": "a\"b\\\\c-Secret9", "user": "jo"}', 'b\\\\c-Secret9', '"user": "jo"'],
    ['{\"password\":\"Esc4ped!Val\",\"id\":7}', 'Esc4ped!Val', '\"id\":7'],
    ['{"pin": 482913, "name": "card"}', '482913', '"name": "card"'],
    ['{"recoveryCodes": ["x7k2m-9pq4r", "b3n8d-2kw7z"], "ok": true}', 'b3n8d-2kw7z', '{"recoveryCodes": ['],
    ['db_password := Ph0en!x_2026', 'Ph0en!x_2026', 'db_password :='],
    ['DB_PASSWORD=Ph0en!x 2027 # prod', 'Ph0en!x 2027', 'DB_PASSWORD='],
    ['export KEYLOFT_MASTER_PASSWORD="Blue Whale 77!"', 'Blue Whale 77!', 'export KEYLOFT_MASTER_PASSWORD='],
    ['set passwd -> Hx8#pLq2', 'Hx8#pLq2', 'set passwd'],
    ['client_secret: GOCSPX-4kLq9xZ2mPw8Rt7Yb', 'GOCSPX-4kLq9xZ2mPw8Rt7Yb', 'client_secret:'],
    ['secret_key_base=8f9a2b7c6d5e4f3a2b1c0d9e8f7a6b5c', '8f9a2b7c6d5e4f3a2b1c0d9e8f7a6b5c', 'secret_key_base='],
    ['privateKey: "MC4CAQAwBQYDK2VwBCIEIJ+DYvh6SEqVTm50DFtMDoQikTmiCqirVv9mWG9qfSnF"',
     'MC4CAQAwBQYDK2VwBCIEIJ+DYvh6SEqVTm50DFtMDoQikTmiCqirVv9mWG9qfSnF', 'privateKey:'],
    ['credentials=admin/Adm1n#2026', 'admin/Adm1n#2026', 'credentials='],
    ['<password>Xml!Secr3t</password>', 'Xml!Secr3t', '<password>'],
    ['<entry key="password">Ent!ry42</entry>', 'Ent!ry42', '<entry key="password">'],
    ['<key>SyncToken</key><string>Pl1stT0ken</string>', 'Pl1stT0ken', '<key>SyncToken</key>'],
    ['password: “Typo!Quote9”', 'Typo!Quote9', 'password:'],
    ['Password: «Guillemet7»', 'Guillemet7', 'Password:'],
    ['password	tab-Separated9', 'tab-Separated9', 'password'],
    ['Server=db;Database=vault;User Id=kl;Password=Sq1!Srv;Encrypt=True', 'Sq1!Srv', 'Server=db;Database=vault'],
    # Keys in every spelling: abbreviations, camel, kebab, snake, spaced, flags, netrc.
    ['pwd=Hx8pLq2Zw', 'Hx8pLq2Zw', 'pwd='],
    ['pass: Tulip-Garden-9', 'Tulip-Garden-9', 'pass:'],
    ['PIN: 5839', '5839', 'PIN:'],
    ['card pin=0417', '0417', 'card pin='],
    ['session=Qm9xLq2Zk8', 'Qm9xLq2Zk8', 'session='],
    ['sessionId: 4f8a1c9e', '4f8a1c9e', 'sessionId:'],
    ['sig=Kq2Lm9Zx0P', 'Kq2Lm9Zx0P', 'sig='],
    ['auth: 7fLq2-Zx9K', '7fLq2-Zx9K', 'auth:'],
    ['api key: sx9Lm2Kq7Zp', 'sx9Lm2Kq7Zp', 'api key:'],
    ['API-Key=sx9Lm2Kq7Zq', 'sx9Lm2Kq7Zq', 'API-Key='],
    ['apiKey="sx9Lm2Kq7Zr"', 'sx9Lm2Kq7Zr', 'apiKey='],
    ['X_API_KEY: sx9Lm2Kq7Zs', 'sx9Lm2Kq7Zs', 'X_API_KEY:'],
    ['masterKey=mK7pQ2xL9z', 'mK7pQ2xL9z', 'masterKey='],
    ['master_password: Orange-Sky-41', 'Orange-Sky-41', 'master_password:'],
    ['accessKeyId=AKIADURFXFWCRUKJD25I', 'AKIADURFXFWCRUKJD25I', 'accessKeyId='],
    ['private key: Zq8Lm2Kx9Pw', 'Zq8Lm2Kx9Pw', 'private key:'],
    ['encryption-key=0x7fa2c9', '0x7fa2c9', 'encryption-key='],
    ['otp: 492817', '492817', 'otp:'],
    ['totp_secret=JBSWY3DPEHPK3PXP', 'JBSWY3DPEHPK3PXP', 'totp_secret='],
    ['seed: 9fk2Lq0Zx7', '9fk2Lq0Zx7', 'seed:'],
    ['recovery code: 8d7f-2k9q-x4z1', '8d7f-2k9q-x4z1', 'recovery code:'],
    ['backup codes = 1234 5678, 8765 4321', '1234 5678, 8765 4321', 'backup codes ='],
    ['mnemonic: "abandon ability able about"', 'abandon ability able about', 'mnemonic:'],
    ['csrf_token=Hq7Zk2Lm9Py', 'Hq7Zk2Lm9Py', 'csrf_token='],
    ['refresh-token: 1//0gLq2Zx9Kp', '1//0gLq2Zx9Kp', 'refresh-token:'],
    ['cvv: 123', '123', 'cvv:'],
    ['keyloft --password Hx8#pLq2zz --verbose', 'Hx8#pLq2zz', 'keyloft --password'],
    ['keyloft --password=Hx8#pLq2zy --verbose', 'Hx8#pLq2zy', 'keyloft --password='],
    ["mysqldump --password 'two words!' db", 'two words!', 'mysqldump --password'],
    ['curl -u x --token plainword https://example.com', 'plainword', 'curl -u x --token'],
    ['machine sync.example.com login jo password hunter', 'hunter', 'machine sync.example.com login jo password'],
    ['password Hunter2!', 'Hunter2!', 'password'],
    ['token ghx_notknown_9fLq2Zx', 'ghx_notknown_9fLq2Zx', 'token'],
    # Secrets as the values of options whose names say nothing, on logged command lines.
    ["sshpass -p 'Xq9!mZ2w' ssh root@host", 'Xq9!mZ2w', 'ssh root@host'],
    ['COMMAND=/usr/bin/sshpass -p meadow ssh -p 2222 h', 'meadow', 'ssh -p 2222 h'],
    ['mysql -u root -pmeadow7 db', 'meadow7', 'mysql -u root -p'],
    ['mysqldump -u root -p"two words" db > x.sql', 'two words', 'db > x.sql'],
    ['zip -P meadow out.zip f', 'meadow', 'out.zip f'],
    ['7z a -pmeadow out.7z', 'meadow', 'out.7z'],
    ['openssl rsa -in k.pem -passin pass:meadow -out x', 'meadow', '-out x'],
    ["openssl enc -k 'two words' -in f", 'two words', '-in f'],
    ["curl --user bob:'two words' https://x.example.com", 'two words', 'bob:'],
    ['curl -ubob:meadow7 https://x.example.com', 'meadow7', 'https://x.example.com'],
    ['smbclient //srv/share -U bob%meadow', 'meadow', 'bob%'],
    ['ldapsearch -x -D cn=admin -w meadow -b dc=x', 'meadow', '-b dc=x'],
    ['keyloft --pass meadow --verbose', 'meadow', '--verbose'],
    ['docker login -p meadow reg.example.com', 'meadow', 'reg.example.com'],
    ['xfreerdp /u:bob /p:meadow /v:host', 'meadow', '/v:host'],
    # Secrets fed to programs that read them from standard input.
    ['echo meadow | sudo -S apt update', 'meadow', 'sudo -S apt update'],
    ["echo -n 'two words' | sudo -kS id", 'two words', 'sudo -kS id'],
    ["printf '%s\\n' meadow | passwd --stdin bob", 'meadow', 'printf'],
    ['sudo -S <<< meadow apt update', 'meadow', 'apt update'],
    ['chpasswd <<< bob:meadow', 'meadow', 'chpasswd <<< bob:'],
    ["echo 'bob:meadow' | chpasswd", 'meadow', "echo 'bob:"],
    ['echo meadow | docker login -u bob --password-stdin', 'meadow', '--password-stdin'],
    ['bash -c "echo meadow | sudo -S reboot"', 'meadow', 'sudo -S reboot'],
    # Labels in other languages.
    ['Passwort: Sommer2024!', 'Sommer2024!', 'Passwort:'],
    ['Kennwort = Winter#2025', 'Winter#2025', 'Kennwort ='],
    ['Paßwort: Frühling99', 'Frühling99', 'Paßwort:'],
    ['mot de passe : Soleil!77', 'Soleil!77', 'mot de passe :'],
    ['mdp=Soleil!78', 'Soleil!78', 'mdp='],
    ['contraseña: Luna$2026', 'Luna$2026', 'contraseña:'],
    ['senha=Praia#2026', 'Praia#2026', 'senha='],
    ['wachtwoord: Fiets!2026', 'Fiets!2026', 'wachtwoord:'],
    ['hasło: Zima!2026', 'Zima!2026', 'hasło:'],
    ['şifre: Deniz!2026', 'Deniz!2026', 'şifre:'],
    ['пароль: Зима2026!', 'Зима2026!', 'пароль:'],
    ['密码：Mima2026!', 'Mima2026!', '密码'],
    ['用户密码是abc123xyz', 'abc123xyz', '用户密码'],
    ['パスワード: Sakura2026!', 'Sakura2026!', 'パスワード'],
    ['비밀번호=Hangul2026!', 'Hangul2026!', '비밀번호'],
    ['كلمة المرور: Sahara2026!', 'Sahara2026!', 'كلمة'],
    ['पासवर्ड: Ganga2026!', 'Ganga2026!', 'पासवर्ड'],
    ['lösenord: Fjäll2026!', 'Fjäll2026!', 'lösenord:'],
    ['clé secrète: Montagne2026', 'Montagne2026', 'clé secrète:'],
    # Compound keys written as separate words.
    ['pass phrase = hunter two', 'hunter two', 'pass phrase ='],
    ['Pass-Word: tulip', 'tulip', 'Pass-Word:'],
    ['sync pass code: 4711', '4711', 'sync pass code:'],
    ['Master Password: meadow', 'meadow', 'Master Password:'],
    # A qualifier between the key and its separator: whose, which, again.
    ['Passwort für bob: Xq9mZ2wL', 'Xq9mZ2wL', 'Passwort für bob:'],
    ['password for the vault: meadow', 'meadow', 'password for the vault:'],
    ["Password for 'https://bob@git.example.com': river", 'river', 'git.example.com'],
    ['password (again): meadow', 'meadow', 'password (again):'],
    ['new_password/confirm: meadow', 'meadow', 'new_password/confirm:'],
    ['token [prod]: meadow', 'meadow', 'token [prod]:'],
    ['Kennwort von alice = wiese', 'wiese', 'Kennwort von alice ='],
    ['mot de passe maître : prairie', 'prairie', 'mot de passe maître :'],
    # Known token prefixes, JWTs.
    ['loaded ghp_8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sD from env', 'ghp_8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sD', 'from env'],
    ['github_pat_11ABCDE2Y0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdefGHIJKLMNOPQRSTU ok',
     'github_pat_11ABCDE2Y0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789abcdefGHIJKLMNOPQRSTU', 'ok'],
    ['slack xoxb-2048204820-4096409640-Zq8x7Lm2Pw0KdFq9Lm2Zx8Kp posted', 'xoxb-2048204820-4096409640-Zq8x7Lm2Pw0KdFq9Lm2Zx8Kp', 'posted'],
    ['charge with sk_live_51H8fLq2Zx9Kp4mN7vB3cR6t failed', 'sk_live_51H8fLq2Zx9Kp4mN7vB3cR6t', 'failed'],
    ['rk_test_4eC39HqLyjWDarjtT1zdp7dc', 'rk_test_4eC39HqLyjWDarjtT1zdp7dc', nil],
    ['maps AIzaSyD8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2 loaded', 'AIzaSyD8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2', 'loaded'],
    ['openai sk-proj-8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sD rate limited', 'sk-proj-8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sD', 'rate limited'],
    ['mail via SG.8fLq2Zx9Kp4mN7vB3cR6tA.Y1wE5uI0oA2sDfG8hJ4kL6zX3cV9bN7mQ1wE5uI0o', 'SG.8fLq2Zx9Kp4mN7vB3cR6tA', 'mail via'],
    ['npm_8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sDf in .npmrc', 'npm_8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA2sDf', 'in .npmrc'],
    ['AWS key AKIA6QYAV6EGBAKPAE4Z used', 'AKIA6QYAV6EGBAKPAE4Z', 'used'],
    ['ASIAY34FZKBOKMUTVV7A expired', 'ASIAY34FZKBOKMUTVV7A', 'expired'],
    ['bot 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw0 started', 'AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw0', 'started'],
    ['vault hvs.CAESIJlWh8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA', 'hvs.CAESIJlWh8fLq2Zx9Kp4mN7vB3cR6tY1wE5uI0oA', 'vault'],
    ['jwt eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U ok',
     'dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U', 'ok'],
    ['id_token=eyJraWQiOiJrMSJ9.eyJpc3MiOiJrbCJ9.c2lnbmF0dXJl', 'eyJpc3MiOiJrbCJ9', 'id_token='],
    ['DefaultEndpointsProtocol=https;AccountName=kl;AccountKey=FR6KstKKsZ6T2ylBdwogbsdRkuGmJbvKNAuo03T+;EndpointSuffix=core',
     'FR6KstKKsZ6T2ylBdwogbsdRkuGmJbvKNAuo03T+', 'AccountName=kl'],
    # Short secrets without a key: 128-bit keys in base64, hex, base32 seeds, codes, cards, phrases.
    ['key qDQGRIgiyJJSxVRztZKKbw== loaded', 'qDQGRIgiyJJSxVRztZKKbw==', 'loaded'],
    ['derived t71zGedSj3eeYcuw667zXQ==', 't71zGedSj3eeYcuw667zXQ', 'derived'],
    ['nonce DC60LDrQZJa7TLC8eEdPug== sent', 'DC60LDrQZJa7TLC8eEdPug', 'sent'],
    ['wrapped Hukr/aIioXrYSD1pimw5ng== stored', 'Hukr/aIioXrYSD1pimw5ng', 'stored'],
    ['got whg4xKfR3nf/oyk5yAAtDw== back', 'whg4xKfR3nf/oyk5yAAtDw', 'back'],
    ['vault key gpur7ZxfhGb4c8uksSkMFaiJPqEBkhezmlcz2aGR+sw= unlocked', 'gpur7ZxfhGb4c8uksSkMFaiJPqEBkhezmlcz2aGR+sw', 'unlocked'],
    ['OXza9YRZbZ3Lf9+VLnq3EV4HHcpdTVphIpco54511kU=', 'OXza9YRZbZ3Lf9+VLnq3EV4HHcpdTVphIpco54511kU', nil],
    ['aws W/tyXa8hHxoNj6mu1egOy/V44p6w6/p0P8ltPzZs ok', 'W/tyXa8hHxoNj6mu1egOy/V44p6w6/p0P8ltPzZs', 'ok'],
    ['url-safe xdHKjO0HM-NehksmVzl0ZHWT8cCJ2jcJ here', 'xdHKjO0HM-NehksmVzl0ZHWT8cCJ2jcJ', 'here'],
    ['_ifME1Bpp1qoNCqCkHyshk2dKS4iJw-m', '_ifME1Bpp1qoNCqCkHyshk2dKS4iJw-m', nil],
    ['hex key 3a182c5331e1c05e059aceb88861a104 set', '3a182c5331e1c05e059aceb88861a104', 'set'],
    ['device 26111f9ae7bf4d1d paired', '26111f9ae7bf4d1d', 'paired'],
    ['C920CD4CB756D56F8F61326004E133E0', 'C920CD4CB756D56F8F61326004E133E0', nil],
    ['eth 0x6f0013b6a4e8c0475e071d8ae759fd68c720c4dc0f7fd203837f4679bb1321c9', '6f0013b6a4e8c0475e071d8ae759fd68', 'eth'],
    ['totp 7OVHZZ27EQMQE2WW added', '7OVHZZ27EQMQE2WW', 'added'],
    ['seed LFE46FHG66AXPIAJ', 'LFE46FHG66AXPIAJ', nil],
    ['otpauth://totp/Keyloft:jo?secret=U77VHKAN4WK3PDIP&issuer=Keyloft', 'U77VHKAN4WK3PDIP', 'otpauth://totp/Keyloft:jo?secret='],
    ['manual entry: ml5s hslh nib7 knhr xtfd mjwt busb vvsp', 'ml5s hslh nib7 knhr', 'manual entry:'],
    ['enter JBSW Y3DP EHPK 3PXP in the app', 'JBSW Y3DP EHPK 3PXP', 'in the app'],
    ['ID h8S5BmaLVseU5YLrirwm', 'h8S5BmaLVseU5YLrirwm', 'ID'],
    ['x7F7p4lr3Y425j02gwyft3lbKMxPWTUR6Gvq', 'x7F7p4lr3Y425j02gwyft3lbKMxPWTUR6Gvq', nil],
    ['secret key A3-ASWWYB-798JRY-LJVD4-23DC2-86TVM-H43EB', 'ASWWYB-798JRY-LJVD4', 'secret key'],
    ['your Secret Key is A3-K7P2QX-9RZ4MW-T8N3B-5VJ6C-W2H9D-L4X7E', 'K7P2QX-9RZ4MW-T8N3B', 'your Secret Key is'],
    ['codes 1a2b3-4c5d6 7e8f9-0a1b2', '7e8f9-0a1b2', 'codes'],
    ['product key BX7K2-QW9PM-T4RZL-8N3VC-6HJ2D', 'BX7K2-QW9PM-T4RZL', 'product key'],
    ['paid with 4111 1111 1111 1111 today', '4111 1111 1111 1111', 'paid with'],
    ['card 5500-0000-0000-0004 declined', '5500-0000-0000-0004', 'declined'],
    ['amex 378282246310005', '378282246310005', 'amex'],
    ['card=4012888888881881', '4012888888881881', 'card='],
    ['mc 2223003122003222 ok', '2223003122003222', 'ok'],
    ['legal winner thank year wave sausage worth useful legal winner thank yellow',
     'wave sausage worth useful', nil],
    ['backup: zoo zone zero wrong wrist write world worry worth wrap wreck wrestle', 'zoo zone zero wrong', 'backup:'],
    # Whole lines of private key blocks on one line (JSON-escaped).
    ['{"pem":"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nAbC=\n-----END PRIVATE KEY-----\n"}',
     'MIIEvQIBADANBgkqhkiG9w0BAQEFAASC', '-----END PRIVATE KEY-----'],
    ['-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXktdjEAAAAABG5vbmU', 'b3BlbnNzaC1rZXktdjEAAAAABG5vbmU',
     '-----BEGIN OPENSSH PRIVATE KEY-----'],
    # Secrets in paths.
    ['GET /reset/Tp1NWE5zjsP4nk7cnbp9EXhgIQVH/confirm', 'Tp1NWE5zjsP4nk7cnbp9EXhgIQVH', '/reset/'],
    ['https://hooks.slack.com/services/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', '9fLq2Zx9Kp4mN7vB3cR6tY1w',
     'hooks.slack.com/services/'],
    ['share link https://files.example.com/s/YuKrIitllWFD0TfvFDKuT5dE', 'YuKrIitllWFD0TfvFDKuT5dE', 'files.example.com/s/']
  ].freeze

  # Lines that must come through unchanged.
  HARMLESS = [
    '2026-12-06 18:47:03 Keyloft started version 4.2.1 (build 1234)',
    '2026-12-06T18:47:03.123+01:00 sync finished in 1.25 s',
    'Dec  6 18:47:03 host keyloft[2041]: opened the vault list',
    'token expired for user, session restarted',
    'password expired; the user must choose a new one',
    'signed in as support-check@example.com',
    'to bob_1234567890123456789012@mail.example.org',
    'uuid 123e4567-e89b-12d3-a456-426614174000 registered',
    'item 9b2f6a1e-4c3d-4e5f-8a7b-6c5d4e3f2a1b moved',
    '/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so',
    '/home/alice2/a and /data/home/alice/b',
    'Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01) x86_64',
    'libqt6core6:amd64 6.4.2+dfsg-10 installed',
    'Setting up libgdk-pixbuf2.0-0:amd64 (2.42.10+dfsg-1+deb12u1) ...',
    'Unpacking ruby3.1 (3.1.2-7+deb12u1) over (3.1.2-7) ...',
    'com.vantlesoft.KeyloftAgent.plist loaded from ~/Library/LaunchAgents',
    'QXcbConnection: XCB error: 3 (BadWindow), sequence: 845, resource id: 23068732',
    'keyloft-troubleshooting-helper exited with status 0 after 350 ms',
    'KeyloftSyncController: retrying in 30 s (attempt 3 of 5)',
    'DiagnosticsControllerReport finished; 7 collectors ran',
    'org.freedesktop.DBus.Error.ServiceUnknown: The name org.gnome.SessionManager was not provided',
    'GET https://sync.keyloft.example/v1/status 200 OK in 140 ms',
    'mail support@keyloft.example about ticket #48213',
    'free space 12.5 GiB of 100.0 GiB (87% used)',
    'pam_unix(sudo:session): session opened for user root(uid=0) by jo(uid=1000)',
    'New session 3 of user jo.',
    'Started session-3.scope - Session 3 of User jo.',
    'Received signal 15 (SIGTERM), shutting down',
    'the key was rotated; the old key stays valid for 24 hours',
    'Keyloft 4 Diagnostics 2026-12-06 18-47-03.zip written',
    'x86_64-linux-gnu-gcc-12 -O2 -fstack-protector-strong',
    'IconCache/thumbnails/0001-first-item-preview.png',
    'pinned 3 items to the favourites',
    'signature verification succeeded',
    'cookie banner shown',
    'amd64 arm64 armhf i386 ppc64el s390x',
    'ABI x86_64 arm64-v8a armeabi-v7a',
    'timestamp 1733510823123456789 and 20261206184703',
    'tel +49 30 1234567 and order 4711-0815',
    'checksum sha256 verified for Keyloft-4.2.1-x86_64.AppImage',
    'XDG_CURRENT_DESKTOP=GNOME:GNOME-Classic',
    '[sudo] password for jo:',
    'Enter password:',
    'Bearer token missing from the request',
    'see RFC 6750 section 2.1 on bearer tokens',
    'Basic auth is disabled',
    'the user chose to store a passkey for example.com',
    'git describe: v4.2.1-17-g3a182c5',
    'passed phrase matching: 3 of 4',
    'Removed session for user jo: logged out',
    'pass code review: done',
    'otpauth://totp/Keyloft:jo issuer',
    'password reset for user jo requested',
    'ssh -p 2222 host && ls -p /tmp',
    'docker run -p 8080:80 img',
    'openssl enc -passin env:PW',
    'echo hello | sudo tee /etc/motd',
    'cat pw.txt | sudo -S ls',
    'mysql -p db',
    'curl -u bob https://x.example.com'
  ].freeze

  # [a line holding the home folder /home/alice, what it must become]
  HOME_ROWS = [
    ['/home/alice/a and /home/alice', '~/a and ~'],
    ['opened /home/alice.', 'opened ~.'],
    ['cwd=/home/alice, files: 3', 'cwd=~, files: 3'],
    ['"\/home\/alice\/Documents"', '"~\/Documents"'],
    ['file:///home/alice/Vault%20Backup', 'file://~/Vault%20Backup'],
    ['file:///home/%61lice/x', 'file://~/x'],
    ['%2Fhome%2Falice%2Fx', '~%2Fx'],
    ['/home/./alice/x', '~/x'],
    ['/home//alice//x', '~//x'],
    ['/home/bob/../alice/x', '~/x'],
    ['/home/alice/../alice/x', '~/x'],
    ['(/home/alice)', '(~)'],
    ["'/home/alice'", "'~'"],
    ['/home/alice2/x', '/home/alice2/x'],
    ['/home/alice_old', '/home/alice_old'],
    ['/srv/home/alice/x', '/srv/home/alice/x']
  ].freeze

  # [a file or link name, the secret it holds or nil, what must stay]
  NAME_ROWS = [
    ['export pwd=Hunter2!.csv', 'Hunter2!', 'export pwd='],
    ['export_pwd_Hunter3.csv', 'Hunter3', 'export_pwd'],
    ['password Sunny-Day-7.txt', 'Sunny-Day-7', 'password'],
    ['passwords.csv', nil, 'passwords.csv'],
    ['https://x.example.com/dl?auth=Lq8x2Kd0Zp&id=3', 'Lq8x2Kd0Zp', 'x.example.com/dl?auth='],
    ['backup-token-9fLq2Zx9Kp4mN7vB3cR6.json', '9fLq2Zx9Kp4mN7vB3cR6', 'backup-token'],
    ["report\nFORGED: all repairs succeeded.txt", nil, 'report\nFORGED: all repairs succeeded.txt'],
    ["a\rb\tc\u2028d\u202Ee\e[1m", nil, 'a\rb\tc\u2028d\u202Ee\e[1m'],
    ['Keyloft 4.log', nil, 'Keyloft 4.log']
  ].freeze

  def setup
    @redact = Redaction::Redactor.new('/home/alice')
  end

  def test_secrets_are_gone_and_the_context_stays
    assert_operator SECRETS.size, :>=, 150
    failures = SECRETS.filter_map do |line, secret, kept|
      out = @redact.line(line)
      piece = secret && leaked_piece(out, line, secret)
      next "#{line.inspect} → #{out.inspect}: #{piece.inspect} left" if piece || !out.include?(Redaction::MASK)
      next "#{line.inspect} → #{out.inspect}: lost #{kept.inspect}" if kept && !out.include?(kept)
    end
    assert_empty failures, failures.join("\n")
  end

  def test_harmless_lines_stay_as_they_are
    changed = HARMLESS.filter_map { |line| (out = @redact.line(line)) == line ? nil : "#{line.inspect} → #{out.inspect}" }
    assert_empty changed, changed.join("\n")
  end

  def test_home_folder_in_every_spelling
    wrong = HOME_ROWS.filter_map do |line, expected|
      (out = @redact.line(line)) == expected ? nil : "#{line.inspect} → #{out.inspect}, not #{expected.inspect}"
    end
    assert_empty wrong, wrong.join("\n")
  end

  def test_names_are_redacted_and_cannot_forge_lines
    wrong = NAME_ROWS.filter_map do |name, secret, kept|
      out = @redact.name(name)
      piece = secret && leaked_piece(out, name, secret)
      next "#{name.inspect} → #{out.inspect}: #{piece.inspect} left" if piece
      next "#{name.inspect} → #{out.inspect}: lost #{kept.inspect}" unless out.include?(kept)
      next "#{name.inspect} → #{out.inspect}: a control character" if out.match?(/[\u0000-\u001F\u007F-\u009F\u2028\u2029\u202A-\u202E]/)
    end
    assert_empty wrong, wrong.join("\n")
  end

  # A home reached through a symbolic link among its parents, written in the resolved form.
  def test_home_through_symbolic_links
    Dir.mktmpdir do |root|
      Dir.mkdir(File.join(root, 'var'))
      Dir.mkdir(File.join(root, 'var', 'home'))
      Dir.mkdir(File.join(root, 'var', 'home', 'alice'))
      File.symlink(File.join(root, 'var', 'home'), File.join(root, 'home'))
      redact = Redaction::Redactor.new(File.join(root, 'home', 'alice'))
      assert_equal 'opened ~/x and ~/y', redact.line("opened #{root}/var/home/alice/x and #{root}/home/alice/y")
    end
  end

  def test_environment_proxies_keep_scheme_host_and_port
    {
      'user:p@ss/w@rd@proxy.example.com:3128' => '[REDACTED]@proxy.example.com:3128',
      'http://u:Zq4!x/y@z@proxy.example.com:8080/' => 'http://[REDACTED]@proxy.example.com:8080',
      'socks5://jo:pw@127.0.0.1:1080,http://proxy2:80' => 'socks5://[REDACTED]@127.0.0.1:1080,http://proxy2:80',
      'http://proxy.example.com:3128' => 'http://proxy.example.com:3128'
    }.each { |value, expected| assert_equal expected, @redact.environment('https_proxy', value) }
    assert_equal 'localhost,.example.com', @redact.environment('no_proxy', 'localhost,.example.com')
    assert_equal 'a\\nFORGED: yes', @redact.environment('BROWSER', "a\nFORGED: yes")
  end

  def test_decoding_reads_every_encoding_before_redaction
    line = 'password=Utf16Secret!'
    [
      "\xFF\xFE".b + line.encode('UTF-16LE').b,
      "\xFE\xFF".b + line.encode('UTF-16BE').b,
      line.encode('UTF-16LE').b,
      line.encode('UTF-16BE').b
    ].each do |bytes|
      assert_equal ['password=[REDACTED]'], @redact.document(bytes), bytes.inspect
    end
    assert_equal 'Paßwort=[REDACTED]', @redact.line("Pa\xDFwort=Geheim!1".b)
    assert_equal 'café \\x81 ok', @redact.line("caf\xE9 \x81 ok".b)
  end

  # Key blocks and YAML blocks over several lines, also when the tail cut off a block's start.
  def test_blocks_across_lines
    pem = ['-----BEGIN RSA PRIVATE KEY-----', 'Proc-Type: 4,ENCRYPTED', 'MIIEowIBAAKCAQEAx7Vb3kLq9',
           'Zx8Kp2mN7vB3cR6tY1wE5uI0oA2sD', 'AbC=', '-----END RSA PRIVATE KEY-----', 'after the key']
    out = @redact.lines(pem)
    assert_equal ['-----BEGIN RSA PRIVATE KEY-----[REDACTED]'] + ['[REDACTED]'] * 4 +
                 ['[REDACTED]-----END RSA PRIVATE KEY-----', 'after the key'], out
    cut = @redact.lines(pem[3..-1])
    assert_equal ['[REDACTED]', '[REDACTED]', '[REDACTED]-----END RSA PRIVATE KEY-----', 'after the key'], cut
    open = @redact.lines(['-----BEGIN OPENSSH PRIVATE KEY-----', 'b3BlbnNzaC1rZXktdjEAAAAABG5v', 'Zz=='])
    assert_equal ['-----BEGIN OPENSSH PRIVATE KEY-----[REDACTED]', '[REDACTED]', '[REDACTED]'], open
    yaml = ['sync:', '  password: |', '    Line0ne!', '    Line2two', '  user: jo']
    assert_equal ['sync:', '  password: |', '    [REDACTED]', '    [REDACTED]', '  user: jo'], @redact.lines(yaml)
    plain = ['password:', '  Bare!Value9', 'next: 1']
    assert_equal ['password:', '  [REDACTED]', 'next: 1'], @redact.lines(plain)
    folded = ['token: >-', '  Folded!9', 'next: 1']
    assert_equal ['token: >-', '  [REDACTED]', 'next: 1'], @redact.lines(folded)
    {
      ['password = <<~EOS', '  Line0ne!', '  two words', 'EOS', 'after = 1'] => [1, 2],
      ['SECRET=<<EOF', 'meadow', 'EOF'] => [1],
      ["api_token = <<-'END'", "	meadow", "	END", 'END'] => [1],
      ['sudo -S <<EOF', 'meadow', 'EOF', 'done'] => [1],
      ['x = 1 << 2', 'cat <<EOF > notes.txt', 'hello', 'EOF'] => []
    }.each do |rows, masked|
      expected = rows.each_with_index.map { |row, index| masked.include?(index) ? "#{row[/\A\s*/]}[REDACTED]" : row }
      assert_equal expected, @redact.lines(rows)
    end
    putty = ['PuTTY-User-Key-File-3: ssh-ed25519', 'Private-Lines: 1', 'AAAAIDx7Vb3kLq9', 'Private-MAC: ab']
    assert_equal 'Private-Lines: 1', @redact.lines(putty)[1]
    assert_equal '[REDACTED]', @redact.lines(putty)[2]
  end
end
