# frozen_string_literal: true
#
# Redaction of 2 MB logs, ordinary and hostile, by the redaction unit beside the given script; part of
# bench/report-script.sh. Prints the time per MB of each and whether it stays within the bound.
#
#   ruby bench/report-script-redaction.rb path/to/vantletools.rb

require File.join(File.dirname(File.expand_path(ARGV.fetch(0))), 'redaction')

BOUND_PER_MB = 1.5 # seconds
SIZE = 2 * 1024 * 1024
random = Random.new(7)
alphabet = [*'A'..'Z', *'a'..'z', *'0'..'9', '+', '/']
key = -> { Array.new(24) { alphabet.sample(random: random) }.join }
forms = [
  ->(secret) { "password=#{secret}" }, ->(secret) { "Authorization: Bearer #{secret}" },
  ->(secret) { "https://jo:#{secret}@sync.example.com/v1?token=#{secret}" }, ->(secret) { "\"apiKey\": \"#{secret}\"" },
  ->(secret) { "Cookie: a=#{secret}; b=#{secret}" }, ->(secret) { "loaded #{secret}" }
]

ordinary = +''
index = 0
while ordinary.bytesize < SIZE
  ordinary << "2026-12-06 18:47:#{format('%02d', index % 60)} [info] item #{random.rand(100_000)} synchronised " \
              "in #{random.rand(900)} ms from /home/jo/Library/Application Support/Keyloft/Items/shard-#{index % 20}\n"
  ordinary << "2026-12-06 18:47:#{format('%02d', index % 60)} #{forms[index % forms.size].call(key.call)}\n" if (index % 7).zero?
  index += 1
end

texts = {
  'ordinary log with secrets' => ordinary,
  'one line without a line feed' => ordinary.tr("\n", ' '),
  'one run of key characters' => Array.new(SIZE) { alphabet.sample(random: random) }.join,
  'quotes, separators, escapes' => ('password="\\"=:\'' * (SIZE / 16)),
  'keys without values' => ('password= token: secret=> ' * (SIZE / 26)),
  'at signs and query marks' => ('a:b@c?d=e&f#g=h ' * (SIZE / 16)),
  'short words and digits' => ('ab1 cd2 ef3 gh4 ' * (SIZE / 16))
}

redactor = Vantletools::Redaction::Redactor.new('/home/jo')
missed = false
puts 'redaction of 2 MB (seconds per MB; bound 1.5 s per MB)'
texts.each do |name, text|
  started = Process.clock_gettime(Process::CLOCK_MONOTONIC)
  redactor.document(text)
  per_mb = (Process.clock_gettime(Process::CLOCK_MONOTONIC) - started) / (text.bytesize / 1_048_576.0)
  missed ||= per_mb > BOUND_PER_MB
  printf("  %-30s %5.2f s/MB %s\n", name, per_mb, per_mb <= BOUND_PER_MB ? 'ok' : 'MISSED')
end
exit(missed ? 1 : 0)
