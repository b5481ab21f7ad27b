local objects = 500
local x, y, vx, vy = {}, {}, {}, {}
local grid = {}
for cx = 0, 19 do grid[cx] = {} end
local seed = 1
local function rnd()
  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
  return seed >> 8
end
for i = 0, objects - 1 do
  x[i] = rnd() % 640
  y[i] = rnd() % 480
  vx[i] = rnd() % 7 - 3
  vy[i] = rnd() % 7 - 3
end
local hits = 0
for frame = 1, 1000 do
  for cy = 0, 14 do
    for cx = 0, 19 do grid[cx][cy] = 0 end
  end
  for i = 0, objects - 1 do
    local nx = x[i] + vx[i]
    if nx < 0 or nx >= 640 then
      vx[i] = -vx[i]
      nx = x[i] + vx[i]
    end
    x[i] = nx
    local ny = y[i] + vy[i]
    if ny < 0 or ny >= 480 then
      vy[i] = -vy[i]
      ny = y[i] + vy[i]
    end
    y[i] = ny
    local cx, cy = nx >> 5, ny >> 5
    local c = grid[cx][cy]
    if c > 0 then hits = hits + c end
    grid[cx][cy] = c + 1
  end
end
