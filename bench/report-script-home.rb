# frozen_string_literal: true
#
# Builds the huge home folder of bench/report-script.sh at ARGV[0]: Keyloft's folders crowded with
# files beyond the listing's limits, large logs with secrets in them, and XDG homes full of other
# programs' folders. The same every time (a fixed random seed). The logs sort before the crowded
# folders, so that the script of the baseline (whose listing limits could hide a log) reads the same
# logs and both do the same work.
#
#   ruby bench/report-script-home.rb HOME

require 'fileutils'

home = ARGV.fetch(0)
random = Random.new(20_261_206)
alphabet = [*'A'..'Z', *'a'..'z', *'0'..'9']
key = -> { Array.new(32) { alphabet.sample(random: random) }.join }

def files(folder, count, prefix, content = '')
  FileUtils.mkdir_p(folder)
  count.times { |index| File.write(File.join(folder, format('%s-%05d.dat', prefix, index)), content) }
end

# A log of about bytes bytes: ordinary lines, now and then one with a secret.
def log(path, bytes, random, key)
  FileUtils.mkdir_p(File.dirname(path))
  lines = []
  size = index = 0
  while size < bytes
    time = "2026-12-06 18:47:#{format('%02d', index % 60)}"
    lines << case index % 50
             when 7 then "#{time} sync: GET https://jo:#{key.call}@sync.example.com/v1/items?token=#{key.call}&page=#{index}"
             when 19 then "#{time} auth: password=#{key.call} accepted for jo@example.com"
             when 31 then "#{time} loaded key #{key.call} from ~/Library/Application Support/Keyloft"
             else "#{time} [#{%w[info debug warn][index % 3]}] item #{random.rand(100_000)} synchronised in " \
                  "#{random.rand(900)} ms (queue #{random.rand(40)}, build 4.2.1-#{index % 97})"
             end
    size += lines.last.bytesize + 1
    index += 1
  end
  File.write(path, "#{lines.join("\n")}\n")
end

support = File.join(home, 'Library', 'Application Support', 'Keyloft')
files(File.join(support, 'Thumbnails'), 1500, 'icon')
20.times { |index| files(File.join(support, 'Vault Items', format('shard-%02d', index)), 500, 'item', 'x') }
6.times { |index| log(File.join(support, 'Logs', "keyloft-#{index}.log"), 4 * 1024 * 1024, random, key) }
files(File.join(home, 'Library', 'LaunchAgents'), 200, 'agent')
files(File.join(home, '.config', 'Keyloft'), 300, 'setting')
files(File.join(home, '.local', 'share', 'Keyloft', 'Attachments'), 5000, 'attachment', 'y')
files(File.join(home, '.cache', 'keyloft', 'thumbnails'), 20_000, 'thumb')
log(File.join(home, '.local', 'state', 'Keyloft', 'keyloft.log'), 4 * 1024 * 1024, random, key)
%w[.config .cache .local/share .local/state].each do |xdg|
  3000.times { |index| FileUtils.mkdir_p(File.join(home, xdg, format('other-program-%04d', index))) }
end
