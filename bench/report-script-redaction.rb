# frozen_string_literal: true
#
# Redaction of 2 MB logs, ordinary and hostile, by the redaction unit beside the given script; part of
# bench/report-script.sh. Prints the CPU time per MB of each and its ratio to the ordinary log. Target:
# no input costs more than 3x the ordinary log per MB, so that a report's log tails take a time bounded
# by their size whatever they hold.
#
#   ruby bench/report-script-redaction.rb path/to/vantletools.rb

BOUND = 3.0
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
  'short words and digits' => ('ab1 cd2 ef3 gh4 ' * (SIZE / 16)),
  'escaped text without blanks' => ('a%3Db%26c%40d%253F&#61;' * (SIZE / 23)),
  'keys in prose and code' => ('the key for jo is set(ENV[\'token\'] ' * (SIZE / 35)),
  'command lines, quoted' => ("sudo -S <<< \"echo 'a | mysql -px b\" | sshpass -p " * (SIZE / 52)),
  'keys with qualifiers' => ('password for a b c (d [e /f: ' * (SIZE / 29))
}

require File.join(File.dirname(File.expand_path(ARGV.fetch(0))), 'redaction')
redactor = Vantletools::Redaction::Redactor.new('/home/jo')
per_mb = texts.transform_values do |text|
  started = Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID)
  redactor.document(text)
  (Process.clock_gettime(Process::CLOCK_PROCESS_CPUTIME_ID) - started) / (text.bytesize / 1_048_576.0)
end

ratios = per_mb.transform_values { |seconds| seconds / per_mb.fetch('ordinary log with secrets') }
puts "redaction of 2 MB, CPU seconds per MB (target: at most #{BOUND}x the ordinary log)"
per_mb.each do |name, seconds|
  printf("  %-30s %5.2f s/MB  %4.2fx %s\n", name, seconds, ratios[name], ratios[name] <= BOUND ? 'ok' : 'MISSED')
end
exit(ratios.values.max <= BOUND ? 0 : 1)
